// Access of the widget layer to its objects: values by sub-object name, the window of an object
// ("cxxhandle"), the parent a window is made in ("parent"), and the hidden shell, the parent of
// every window whose object has none.
#pragma once

#include "platform/om/om.h"

class QWidget;
class UIwindow;

// Values by sub-object name. Each → -1 when the object has no such sub-object, else the status
// of the object manager's call (1 for success). Reads never change the output on failure.
// None pushes a context: callers that write several values bracket them themselves.
int UIgetNameIntVal(OMobj_id obj, const char* name, int* value);
int UIsetNameIntVal(OMobj_id obj, const char* name, int value);
int UIgetNamePtrVal(OMobj_id obj, const char* name, void** value);
int UIsetNamePtrVal(OMobj_id obj, const char* name, void* value);
int UIgetNameRealVal(OMobj_id obj, const char* name, double* value);
int UIsetNameRealVal(OMobj_id obj, const char* name, double value);
// With size 0 the text is allocated and the caller frees it with free(); with size n, *value
// points to a buffer of n bytes that receives at most n - 1 characters.
int UIgetNameStrVal(OMobj_id obj, const char* name, char** value, int size);
int UIsetNameStrVal(OMobj_id obj, const char* name, const char* value);

// The object a reference sub-object (by id) refers to, following connections; the null id when
// it refers to nothing (the platform reads an unset reference as the reference itself).
OMobj_id UIreferredObject(OMobj_id reference);

// The window in the object's "cxxhandle", or null (missing, unreadable or null).
UIwindow* UIgetCxxHandle(OMobj_id obj);
// The object "parent" refers to, with its pending notifications run first (so that a parent
// made in the same pass has its window); the null id without one.
OMobj_id UIgetParentObject(OMobj_id obj);
// The parent object's window; the hidden shell when there is none. Never null once the hidden
// shell exists.
UIwindow* UIgetParentCxxHandle(OMobj_id obj);
// The widget in which the object's window is to be made: the "window" of the parent's "handle";
// the hidden shell's widget when there is none. A "parent" set to the null object is reported
// on standard output.
QWidget* UIobject(OMobj_id obj);
// The "window" of the object's own "handle", or null.
QWidget* UIgetWindowOfObject(OMobj_id obj);

// The hidden shell: made once by the widget layer's start-up, never shown.
void UIcreateHiddenShell();
// Takes the hidden shell down (the exit of the widget layer) → its former widget, now gone
// (only compared, never used).
QWidget* UIdetachHiddenShell();
// The hidden shell's window and widget; null before UIcreateHiddenShell and after the detach.
UIwindow* UIhiddenShell();
QWidget* UIhiddenShellWidget();
