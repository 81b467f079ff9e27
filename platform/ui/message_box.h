// MessageBoxA / MessageBoxW: a modal message box with Windows' styles and results, shown through
// the dialog seam (so a scripted responder can answer it).
#pragma once

#include "platform/ui/window_types.h"
#include "platform/win_types.h"

// MessageBoxW: shows `lpText` under `lpCaption` (null: "Error") with the buttons, icon and
// default button of `uType`, owned by `hWnd`. Returns the ID* of the button the user chose, or 0
// when no box could be shown (no display, no windowing side); an unknown button style gives 0
// with ERROR_INVALID_MSGBOX_STYLE.
int MessageBoxW(HWND hWnd, const WCHAR* lpText, const WCHAR* lpCaption, UINT uType);

// MessageBoxA: the same with texts in the ANSI code page (1250).
int MessageBoxA(HWND hWnd, const char* lpText, const char* lpCaption, UINT uType);
