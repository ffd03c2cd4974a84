/* The floor of making many small files, with nothing of ours around it:
 *
 *   commit_floor tmpfile|excl OUT N SIZE PER_FOLDER [FIRST STEP]
 *                                       N files of SIZE bytes, numbered from
 *                                       FIRST by STEP (two processes, 0 2 and
 *                                       1 2, share the folders as two workers do)
 *   commit_floor tmpfile|excl OUT -s SOURCE   a copy of SOURCE's files
 *
 * tmpfile makes each file as the restore commits it: an unnamed file in its
 * folder (openat O_TMPFILE), its data, its time (futimens), then its name
 * (linkat) and close. excl makes it under its final name (O_CREAT|O_EXCL),
 * as cp and bsdtar do: data, time, close. The copy reads each source file
 * as the folder restore does (openat, statx, copy_file_range, close) and
 * keeps SOURCE's one level of sub-folders. OUT must exist and be empty. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int use_tmpfile;
static struct timespec stamp[2];

static void die(const char* what, const char* name) {
  fprintf(stderr, "commit_floor: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

/* Opens the file that takes the data: unnamed in DIR, or under NAME. */
static int open_dest(int dir, const char* name) {
  int fd = use_tmpfile ? openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644)
                       : openat(dir, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) die("open", name);
  return fd;
}

static void finish_dest(int fd, int dir, const char* name) {
  if (futimens(fd, stamp) != 0) die("futimens", name);
  if (use_tmpfile && linkat(fd, "", dir, name, AT_EMPTY_PATH) != 0) {
    if (errno == EEXIST) die("linkat", name);
    /* without CAP_DAC_READ_SEARCH the restore links through /proc, so does this */
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) != 0) die("linkat", name);
  }
  if (close(fd) != 0) die("close", name);
}

static int make_folder(int parent, const char* name) {
  if (mkdirat(parent, name, 0777) != 0 && errno != EEXIST) die("mkdir", name);
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) die("open folder", name);
  return fd;
}

static void make_files(int out, long n, long size, long per, long first, long step) {
  char* data = malloc(size ? (size_t)size : 1);
  if (!data) die("malloc", "");
  for (long i = 0; i < size; i++) data[i] = (char)('a' + i % 23);
  char name[64];
  int dir = -1;
  long folder = -1;
  for (long k = 0, i = first; k < n; k++, i += step) {
    if (i / per != folder) {
      if (dir >= 0) close(dir);
      folder = i / per;
      snprintf(name, sizeof name, "d%05ld", folder);
      dir = make_folder(out, name);
    }
    snprintf(name, sizeof name, "f%07ld", i);
    int fd = open_dest(dir, name);
    if (size && write(fd, data, (size_t)size) != size) die("write", name);
    finish_dest(fd, dir, name);
  }
  if (dir >= 0) close(dir);
  free(data);
}

static void copy_folder(int from, int to) {
  DIR* d = fdopendir(dup(from));
  if (!d) die("opendir", "");
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
    if (e->d_type == DT_DIR) {
      int sub = openat(from, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0) die("open folder", e->d_name);
      int made = make_folder(to, e->d_name);
      copy_folder(sub, made);
      close(sub);
      close(made);
      continue;
    }
    int src = openat(from, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (src < 0) die("open", e->d_name);
    struct statx st;
    if (statx(src, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st) != 0) die("statx", e->d_name);
    int fd = open_dest(to, e->d_name);
    for (off_t left = (off_t)st.stx_size; left > 0;) {
      ssize_t got = copy_file_range(src, NULL, fd, NULL, (size_t)left, 0);
      if (got <= 0) die("copy", e->d_name);
      left -= got;
    }
    close(src);
    finish_dest(fd, to, e->d_name);
  }
  closedir(d);
}

int main(int argc, char** argv) {
  if (argc < 5 || (strcmp(argv[1], "tmpfile") && strcmp(argv[1], "excl"))) {
    fprintf(stderr,
            "usage: commit_floor tmpfile|excl OUT N SIZE PER_FOLDER [FIRST STEP]\n"
            "       commit_floor tmpfile|excl OUT -s SOURCE\n");
    return 2;
  }
  use_tmpfile = strcmp(argv[1], "tmpfile") == 0;
  clock_gettime(CLOCK_REALTIME, &stamp[1]);
  stamp[0].tv_nsec = UTIME_OMIT;
  int out = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out < 0) die("open", argv[2]);
  if (strcmp(argv[3], "-s") == 0) {
    int src = open(argv[4], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (src < 0) die("open", argv[4]);
    copy_folder(src, out);
    close(src);
  } else {
    if (argc < 6) return 2;
    long per = atol(argv[5]);
    const long first = argc > 6 ? atol(argv[6]) : 0, step = argc > 7 ? atol(argv[7]) : 1;
    make_files(out, atol(argv[3]), atol(argv[4]), per > 0 ? per : 1, first, step > 0 ? step : 1);
  }
  close(out);
  return 0;
}
