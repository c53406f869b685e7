/* Stands in for the program in the installer tests: notes where it runs from (its resolved path)
 * and its arguments, one line per start, in $HOME/started.log and, with --stay, keeps running until
 * it is sent SIGTERM. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n < 0) return 1;
    exe[n] = '\0';
    const char* home = getenv("HOME");
    if (home == NULL) return 1;
    char log[PATH_MAX];
    snprintf(log, sizeof log, "%s/started.log", home);
    FILE* f = fopen(log, "a");
    if (f == NULL) return 1;
    fputs(exe, f);
    for (int i = 1; i < argc; ++i) fprintf(f, " %s", argv[i]);
    fputc('\n', f);
    fclose(f);
    if (argc > 1 && strcmp(argv[1], "--stay") == 0) {
        for (;;) pause();
    }
    return 0;
}
