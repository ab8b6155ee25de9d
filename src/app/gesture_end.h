// The end of a mouse gesture in the viewer: the one point where whatever follows the user's drags
// (the undo journal's step, views of other instances that follow this one) hears that a drag is
// over. It is told once the release and everything it set off have run, so the view's transform
// is the one the drag left.
#pragma once

// kind: the drag's button (0 turn, 1 move, 2 scale); changed: whether the drag moved the view
// (a click without movement changes nothing). Also told after Edit > Undo took a step back.
using KTgesture_end_func = void (*)(int kind, bool changed);

// Adds a listener; one added twice is called once → 1, 0 for a null function.
int KTgesture_end_listen(KTgesture_end_func fn);
// Removes a listener → 1 when it was there.
int KTgesture_end_forget(KTgesture_end_func fn);

// Tells every listener, in the order they were added.
void KTgesture_ended(int kind, bool changed);
