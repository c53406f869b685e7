/* Stands in for the program in the installer tests: it says when it starts and ends, in a log in its
 * settings folder, and while a "hold" file lies there it keeps running like a program in the tray. */
#include <windows.h>
#include <shlobj.h>
#include <stdio.h>
#include <wchar.h>

#ifndef STANDIN_VERSION
#error "STANDIN_VERSION names the release this stand-in plays"
#endif

/* The tests find the version in the installed file's bytes. */
const char standin_version_tag[] = "standin-version=" STANDIN_VERSION;

static void log_line(const wchar_t *dir, const char *what) {
    wchar_t path[MAX_PATH];
    _snwprintf(path, MAX_PATH, L"%ls\\standin.log", dir);
    path[MAX_PATH - 1] = 0;
    FILE *f = _wfopen(path, L"ab");
    if (f == NULL) return;
    fprintf(f, "%s %s\n", what, standin_version_tag + sizeof "standin-version=" - 1);
    fclose(f);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
    (void)instance;
    (void)previous;
    (void)command_line;
    (void)show;
    wchar_t roaming[MAX_PATH];
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_APPDATA, NULL, SHGFP_TYPE_CURRENT, roaming))) return 1;
    wchar_t dir[MAX_PATH];
    _snwprintf(dir, MAX_PATH, L"%ls\\com.dravlen.desktop", roaming);
    dir[MAX_PATH - 1] = 0;
    CreateDirectoryW(dir, NULL);
    log_line(dir, "started");
    wchar_t hold[MAX_PATH];
    _snwprintf(hold, MAX_PATH, L"%ls\\standin.hold", dir);
    hold[MAX_PATH - 1] = 0;
    /* Bounded, so that a test that dies cannot leave it running. */
    for (int i = 0; i < 1200 && GetFileAttributesW(hold) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
    log_line(dir, "ended");
    return 0;
}
