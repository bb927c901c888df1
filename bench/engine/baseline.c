/* The floor the engine is measured against: the same tree work done by a minimal C program.
 *   baseline build DIR FOLDERS FILES   creates DIR/dNNNN/fNNNN (FILES empty files per folder)
 *   baseline touch DIR SECONDS         sets every file's modified time (nftw + utimensat); prints
 *                                      wall seconds, files, CPU seconds
 *   baseline touchattr DIR SECONDS     the same, plus one attribute (hidden, as user.DOSATTRIB)
 *   baseline shift DIR                 every file's modified time one day later (nftw + utimensat):
 *                                      a change each time it runs, for repeated timings
 *   baseline reset DIR                 modified time 2001-09-09, no attribute (untimed set-up)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

static struct timespec g_Times[2];
static int g_Attribute;
static int g_Reset;
static int g_Shift;
static long g_Count;

static int Visit(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)ftw;
  if (type != FTW_F && !(g_Reset && type == FTW_D)) return 0;
  if (g_Shift) {
    g_Times[1] = st->st_mtim;
    g_Times[1].tv_sec += 86400;
  }
  if (utimensat(AT_FDCWD, path, g_Times, AT_SYMLINK_NOFOLLOW) != 0) return perror(path), 1;
  if (g_Attribute && lsetxattr(path, "user.DOSATTRIB", "0x2", 3, 0) != 0) return perror(path), 1;
  if (g_Reset) (void)lremovexattr(path, "user.DOSATTRIB");
  ++g_Count;
  return 0;
}

static int Build(const char* dir, int folders, int files) {
  char path[4096];
  if (mkdir(dir, 0755) != 0) return perror(dir), 1;
  for (int d = 0; d < folders; ++d) {
    snprintf(path, sizeof path, "%s/d%04d", dir, d);
    if (mkdir(path, 0755) != 0) return perror(path), 1;
    for (int f = 0; f < files; ++f) {
      snprintf(path, sizeof path, "%s/d%04d/f%04d", dir, d, f);
      int fd = open(path, O_CREAT | O_WRONLY | O_EXCL, 0644);
      if (fd < 0) return perror(path), 1;
      close(fd);
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "build") == 0) return Build(argv[2], atoi(argv[3]), atoi(argv[4]));
  const int shift = argc == 3 && strcmp(argv[1], "shift") == 0;
  if (shift || (argc == 4 && (strcmp(argv[1], "touch") == 0 || strcmp(argv[1], "touchattr") == 0))) {
    g_Attribute = strcmp(argv[1], "touchattr") == 0;
    g_Shift = shift;
    g_Times[0].tv_nsec = UTIME_OMIT;
    if (!shift) g_Times[1].tv_sec = atol(argv[3]);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (nftw(argv[2], Visit, 64, FTW_PHYS) != 0) return 1;
    clock_gettime(CLOCK_MONOTONIC, &end);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    printf("%.3f %ld %.3f\n", (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9, g_Count, cpu);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "reset") == 0) {
    g_Reset = 1;
    g_Times[0].tv_nsec = UTIME_OMIT;
    g_Times[1].tv_sec = 1000000000;
    return nftw(argv[2], Visit, 64, FTW_PHYS) != 0;
  }
  fprintf(stderr, "usage: baseline build DIR FOLDERS FILES | touch|touchattr DIR SECONDS | shift DIR | reset DIR\n");
  return 2;
}
