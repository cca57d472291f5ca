#pragma once
#include <string>
#include <vector>

#include <sys/types.h>

namespace brix
{
// Shows an error to the person running the game: the caption and the text go to stderr
// and to the log, and, on a desktop (DISPLAY or WAYLAND_DISPLAY set), to a window of the
// first of zenity, kdialog and xmessage found on PATH, for a player who started the game
// without a terminal. Never blocks or waits for input: the window outlives the game.
void showErrorPopUp(const char* text, const char* caption);

// Starts a desktop program (arguments[0], a name found on PATH or a path) with the arguments,
// without a shell and with no terminal input (quiet: no output either). The error number of a
// failed start; 0 when it started as child, which the caller reaps (waitpid or reapInBackground).
// Web pages open through WebBrowserLaunch.
int spawnProgram(const std::vector<std::string>& arguments, bool quiet, pid_t& child);

// Reaps a child on a thread of its own, so that one that stays (a browser, a dialog) neither
// holds the caller nor lingers as a zombie. Without a thread it is reaped when the game exits.
void reapInBackground(pid_t child);
} // namespace brix
