// What a thread keeps for its next job (a buffer, an inflater), freed by the
// thread itself before it ends. No thread_local object with a destructor
// holds such a cache on Windows: winpthreads runs those destructors in its
// thread-exit cleanup, and freeing there crashes the program.
//
//   RegisterThreadCache(&ReleaseMySpares);   // once, at static initialisation
//   ...
//   ReleaseThreadCaches();                   // the last step of a thread
#pragma once

namespace tsr {

using TThreadCacheRelease = void (*)();

// Adds a function that frees the calling thread's cache of one kind.
// Registering one twice is harmless.
void RegisterThreadCache(TThreadCacheRelease Release);

// Frees every cache of the calling thread. Threads that ran or destroyed
// jobs call it as their last step; where a thread forgets, its caches leak
// on Windows and are freed at its exit elsewhere.
void ReleaseThreadCaches();

// A thread that has just filled a cache calls this, so that elsewhere than
// on Windows the thread's exit still frees it.
void NoteThreadCache();

}  // namespace tsr
