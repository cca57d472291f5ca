#pragma once
#include <string>

namespace brix
{
// Shows an error to the person running the game: the caption and the text go to stderr
// and to the log, and, on a desktop (DISPLAY or WAYLAND_DISPLAY set), to a window of the
// first of zenity, kdialog and xmessage found on PATH, for a player who started the game
// without a terminal. Never blocks or waits for input: the window outlives the game.
void showErrorPopUp(const char* text, const char* caption);

// Opens an http:// or https:// address with the desktop's default handler (xdg-open,
// started without a shell). Other addresses are refused. Waits at most a second for a handler
// that fails (no browser found) and no longer for one that stays with the browser it started.
// False, with the cause logged and in cause (when given) in a few words, when the handler
// could not be started or failed.
bool launchWebBrowser(const char* address, std::string* cause = nullptr);
} // namespace brix
