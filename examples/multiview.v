// A master with two slaves: the master opens the pulse volume (on the command line), starts two
// slave instances of the program that open its session, turns its view and sends the view
// transform to both; each slave, and the master, then writes its picture. The three pictures
// are the same. Headless, the slaves run off screen as the master does, and they end when the
// master does.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen examples/data/pulse.fld -vcom "$(cat examples/multiview.v)"
// It writes multiview_master.png, multiview_slave0.png and multiview_slave1.png (600 x 450,
// the viewer's size where no viewer defaults are stored).

// The master's picture first: drawing it fits the data to the view, a scale of 4 in the
// transform of the viewer's top object, which the slaves' sessions then carry.
Keltrova.KTviewer.picture.filename = "multiview_master.png";

// Two slaves, in slots 0 and 1, each opening the master's session as it stands now.
Keltrovacontroller.MultiView.exec_slave = 1;
Keltrovacontroller.MultiView.exec_slave = 1;

// The master's view turned 40 degrees about the vertical axis and 30 about the horizontal one,
// at a scale of 3 (a little below the fit's 4, so that the turned box stays whole), then sent
// to every slave that accepts transforms (all do, by default).
Keltrova.KTviewer.Top.Xform.mat = {2.298132,-0.964182,-1.670010,0, 0,2.598075,-1.5,0,
                                   1.928364,1.149066,1.990242,0, 0,0,0,1};
Keltrovacontroller.MultiView.send_xform_all = 1;

// Each slave names its picture: written at once and again after every drawing, so it shows
// the transform once that has arrived. The command waits until the slave has applied it.
Keltrova.KTremoteVCommand picture0 {
   client_filename => Keltrovacontroller.MultiView.server_files[0];
   v_command = "Keltrova.KTviewer.picture.filename = \"multiview_slave0.png\";";
};
picture0.update = 1;
Keltrova.KTremoteVCommand picture1 {
   client_filename => Keltrovacontroller.MultiView.server_files[1];
   v_command = "Keltrova.KTviewer.picture.filename = \"multiview_slave1.png\";";
};
picture1.update = 1;
// The master ends here: it waits for the sends under way, then ends the slaves.
