/* Holds on to a file or a folder the way other programs do, for the installer tests:
 *   holder.exe read <file> <flag>     a reader of the file (a virus scanner, an indexer): a read
 *                                     handle that lets others read it, but not write it
 *   holder.exe folder <folder> <flag> a program working in the folder (a console opened there): its
 *                                     working folder, which nobody may rename meanwhile
 * It creates <flag>.held once it holds on and lets go when <flag> is removed. */
#include <windows.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (wcscmp(argv[1], L"read") == 0) {
        file = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE) return 1;
    } else if (wcscmp(argv[1], L"folder") == 0) {
        if (!SetCurrentDirectoryW(argv[2])) return 1;
    } else {
        return 2;
    }
    wchar_t held[MAX_PATH];
    _snwprintf(held, MAX_PATH, L"%ls.held", argv[3]);
    held[MAX_PATH - 1] = 0;
    HANDLE mark = CreateFileW(held, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (mark == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(mark);
    /* Bounded, so that a test that dies cannot leave it holding on. */
    for (int i = 0; i < 1800 && GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 0;
}
