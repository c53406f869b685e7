#pragma once
// What a test asks of the stand-in runtime beyond the loader's own entry points.
#ifdef STANDIN_BUILDING
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif

extern "C" {

struct StandinCounts {
    long live_objects;    // stand-in objects not yet released
    long registrations;   // event handlers held
    long tokens_added;
    long tokens_removed;
    long queued;          // completions not yet delivered
};

// Plays a script, one step per line:
//   settle                     deliver what the engine owes (creations, navigations it was asked for)
//   navigate <url> [user]      the top page navigates (NavigationStarting, the request, ContentLoading,
//                              NavigationCompleted)
//   navigate-superseded <url> <url>  the top page navigates to the first and, before it has an
//                              answer, to the second; the first completes unsuccessfully after
//                              the second began
//   reach <origin> [<how>]     how loads of <origin> end from now on: a failure with no response
//                              (cannot-connect, host-not-resolved, timeout, server-unreachable,
//                              disconnected, connection-reset, connection-aborted,
//                              certificate-invalid, certificate-expired, certificate-name,
//                              operation-canceled, auth-required, proxy-auth-required), or a
//                              server's HTTP status (e.g. 503); nothing: as at start (a loopback
//                              origin is really connected to, any other loads)
//   frame <name> <url> [user]  a frame appears (FrameCreated) or navigates (FrameNavigationStarting)
//   frame-gone <name>          the frame goes (Destroyed), with the frames inside it
//   child <name> <parent> <url> [user]  a frame inside frame <parent> appears (its parent's
//                              FrameCreated, when the runtime tells of nested frames) or navigates
//   runtime-22 <on|off>        whether the web view answers for ICoreWebView2_22 (on at start)
//   nested-frames <on|off>     whether frames answer for ICoreWebView2Frame7 (nested FrameCreated);
//                              on at start, off plays a runtime older than that interface
//   message <top|name> <text>  the page in that frame posts `text` (WebMessageReceived); \n in it is a line break
//   message top@<url> <text>   the top frame's earlier document at <url> posts `text`, arriving late
//   route <url> [late <text>]  history.pushState or a fragment change (SourceChanged only); with
//                              `late`, a message posted just before arrives after the change
//   permission <kind> [origin] the page (or a frame of that origin) asks for camera, microphone,
//                              geolocation, notifications or clipboard (PermissionRequested)
//   right-click <editable|page> a right click on an editable field or elsewhere on the page
//   key <key>                  a browser key (F5, Ctrl+R, Alt+Left, BrowserBack, Ctrl+P, Ctrl+F)
//   click                      the user clicks the web view's area of the window
//   new-window <url> [user]    window.open (NewWindowRequested)
//   download <url> [user]      the top page follows a link to a file (NavigationStarting, DownloadStarting)
//   save-link <url>            an <a download> link or a script saves `url` (DownloadStarting only)
//   resource <url>             the page requests `url` (WebResourceRequested, under the filters)
//   process-failed <kind> [frame]  one of the engine's processes went (ProcessFailed): render-exited,
//                              frame-exited <name>, unresponsive, gpu-exited, browser-exited
// A program that is not a test (the shell itself) plays scripts sent from outside instead: with
// DRAVLEN_STANDIN_TRANSCRIPT naming a file, the transcript is appended there line by line, and a
// message-only window of class "DravlenStandinDriver" runs each script it gets by WM_COPYDATA.
STANDIN_API void standin_run(const char* script);
// The transcript since the last call, one line per thing the adapter or the page did; a negative
// answer is the size needed.
STANDIN_API int standin_take_transcript(char* out, int size);
STANDIN_API int standin_last_script(char* out, int size);
STANDIN_API void standin_counts(StandinCounts* counts);
STANDIN_API void standin_set_runtime_missing(int missing);
// The next environment or controller creation reports this HRESULT in its completion handler
// (0: succeeds).
STANDIN_API void standin_fail_creation(long environment, long controller);

}
