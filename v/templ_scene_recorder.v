// The recording renderer (number 6): a view on it draws nothing and logs every operation. Like
// every renderer it fills its element of GDM.renderer_ops from its record when it registers
// (GDrec_register); nothing more of it is defined here.
