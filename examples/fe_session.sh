#!/usr/bin/env bash
# The front end against the reference server, headless: the server serves the sample pulse.fld,
# the program starts in the front-end mode, connects and asks for the sampled field
# (examples/fe_session.v); once it has come, the front end's state is saved as a front-end
# application file, a parameter is changed, and the file is loaded again: the network is the
# same as it was saved. The sampled field, coloured by its values, is drawn into fe_session.png;
# then the time-step player asks for time steps 1 and 2, whose pulse is drawn into
# fe_session_step1.png and fe_session_step2.png.
#
#   examples/fe_session.sh BIN_FOLDER      (run from the folder that holds examples/)
set -euo pipefail
bin=${1:?the folder of keltrova, ktfe_server and ktclient}
work=$(mktemp -d)
server_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/ktfe_server" --field examples/data/pulse.fld --ready "$work/port" >/dev/null &
server_pid=$!
for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "fe_session: the reference server did not start" >&2; exit 1; }

# The front-end mode checks that XP_PATH names the installation the program runs from.
XP_PATH=$(cd "$bin/.." && pwd) FE_PORT=$(cat "$work/port") ZIV_HOST=127.0.0.1 \
    "$bin/keltrova" -offscreen -fe_socket \
    -server "$work/server" -vcom "$(cat examples/fe_session.v)" >"$work/out" &
app_pid=$!
client() { "$bin/ktclient" -client "$work/server" -v_command "$*"; }
# The last line the program printed after asking it to print a value.
ask() {
  client "\$int $1"
  sleep 0.2
  tail -n 1 "$work/out"
}

# The viewer's picture as it is now: a viewer writes its picture at every drawing while it has
# a file name, so the name is taken away again once the file is there.
picture() {
  client "Keltrova.$1.picture.filename = \"$2\";"
  for _ in $(seq 50); do [ -s "$2" ] && break; sleep 0.2; done
  client "Keltrova.$1.picture.filename = \"\";"
  [ -s "$2" ] || { echo "fe_session: $2 was not written" >&2; exit 1; }
}

for _ in $(seq 100); do [ "$(ask FEKeltrova.receive_ctrl.recv_sampling)" = 1 ] && break; sleep 0.3; done
[ "$(ask FEKeltrova.receive_ctrl.recv_sampling)" = 1 ] || { echo "fe_session: no result came" >&2; exit 1; }
echo "received: the sampled field has $(ask Keltrova.sample1.sampling_field.nnodes) nodes"

picture KTviewer fe_session.png
client 'FEKeltrova.vfile.save_filename = "fe_session_saved.v";'
echo "saved: fe_session_saved.v, mappers $(grep '^// Actives:' fe_session_saved.v | cut -d' ' -f3-)"
client 'Keltrova.iso#1.Params.level = 0.9;'
client 'FEKeltrova.vfile.load_filename = "fe_session_saved.v";'
level=$(ask Keltrova.iso#1.Params.level)
echo "loaded again: the isosurface level is $level (saved 0.25, changed to 0.9 in between)"
# Two time steps through the time-step player: each run asks for the one step of its range
# (the reader's "current_step" in the pipeline document) and shows it when it has come, in a
# second viewer: the pulse (its isosurface at a quarter of the peak) in the data set's box.
client 'Keltrova {
   Keltrova.FEKTviewer3D KTstepviewer { viewer_params { width = 400; height = 300; }; };
   Keltrova.DViso pulse { &in => <-.sample1.sampling_field; level = 0.25; component = 0; };
   Keltrova.DVbounds box { &in => <-.sample1.sampling_field; };
   GDM.DefaultObject pulse_surface { input => <-.pulse.out; };
   GDM.DefaultObject outline { input => <-.box.out; };
};
$link Keltrova.KTstepviewer.objs_in Keltrova.pulse_surface
$link Keltrova.KTstepviewer.objs_in Keltrova.outline'
for step in 1 2; do
  shown=$(ask FEKeltrova.receive_ctrl.outSample_index)
  client "Keltrova.sample1.info_params { step_start = $step; step_end = $step; };"
  client 'FEKeltrova.players.TimeStepCtrl.step_run = 0;'
  client 'FEKeltrova.players.TimeStepCtrl.step_run = 1;'
  for _ in $(seq 100); do [ "$(ask FEKeltrova.receive_ctrl.outSample_index)" != "$shown" ] && break; sleep 0.3; done
  [ "$(ask FEKeltrova.receive_ctrl.outSample_index)" != "$shown" ] ||
    { echo "fe_session: time step $step did not come" >&2; exit 1; }
  echo "time step $step: received, the player's current step is $(ask Keltrova.sample1.current_step)"
  picture KTstepviewer "fe_session_step$step.png"
done
sleep 1
"$bin/ktclient" -exit -client "$work/server"
wait "$app_pid" || true
app_pid=
case "$level" in 0.25*) ;; *) echo "fe_session: the loaded network differs from the saved one" >&2; exit 1;; esac
if cmp -s fe_session_step1.png fe_session_step2.png; then
  echo "fe_session: the pictures of time steps 1 and 2 are the same" >&2
  exit 1
fi
echo "time steps: fe_session_step1.png and fe_session_step2.png differ"
