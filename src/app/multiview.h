// The multi-view: one instance, the master, starts up to four further instances of the program,
// the slaves (each in its own process and window, headless when the master is), and keeps them
// in step with it: its view transform and its visualisation parameters go to the slaves chosen,
// on request or after every drag of the mouse, and the slaves end when the multi-view ends or
// the master leaves.
//
// The methods below belong to the controller's "MultiView" object (Keltrova.KTmultiView); the
// same ones run in the master and in every slave, told apart by "kt_slave". Slaves and the
// client program "ktclient" (beside the program) are started from argument vectors, never
// through a shell, and never waited for without a time limit. The exchange files lie in a
// folder of the master's own in the user's temporary folder (made new, mode 0700, so that two
// masters of one user never reach each other's slaves): "client<i>.dat" (the server file
// through which slave i is reached), "client<i>.v" (the session slave i opens),
// "xfm_master.xfm" (the master's view transform) and "master_params.v" (its visualisation
// parameters). A slave learns the folder from its environment ("KT_MULTIVIEW_FOLDER").
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"

// Registers the methods below, the slave's handlers of the requests it serves and the
// trackball's report of its drags → 1.
int KTmultiview_register();

// ---- the slave table and the starts ----
int KTexecSlave_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTexecSlaveDiffData_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTexecMultiView_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTexecMultiViewDiffData_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTinit_slave_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTRunFlagUpdateFunc(OMobj_id obj, int mask, int seq);
int KTsendAccept_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTdelete_multiView_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTmultiView_free(OMobj_id obj, int mask, int seq);

// ---- the sends ----
int KTsendXform_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTsendParams_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTsendXformAllSlave_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTsendXformEachSlave_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTsendMouseEventXformSlave_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTsendParamAllSlave_UpdateFunc(OMobj_id obj, int mask, int seq);
int KTsendParamEachSlave_UpdateFunc(OMobj_id obj, int mask, int seq);

// ---- V commands between instances, flags and the end of a drag ----
int KTRemoteVCommandUpdateFunc(OMobj_id obj, int mask, int seq);
int KTMultiViewSetFlagVCommandAutoSendFlagFunc(OMobj_id obj, int mask, int seq);
int KTMultiViewSetFlagVCommandSendParamEachFunc(OMobj_id obj, int mask, int seq);
int KTMultiViewSetFlagVCommandSendRunFlagFunc(OMobj_id obj, int mask, int seq);
int KTMultiViewSetAutoSendFlagFunc(OMobj_id obj, int mask, int seq);
int KTMultiMouseEventsUpdateFunc(OMobj_id obj, int mask, int seq);

// The main window's Multi-view menu, added to the menu bar of the controller's "UI" (not in a
// slave), and its method.
void KTmultiview_add_menu(OMobj_id ui);
int KTmultiview_menu(OMobj_id obj, int mask, int seq);
// Ticks "Slave i follows" for the slaves that run and follow, greys the others.
int KTmultiview_menu_ticks(OMobj_id obj, int mask, int seq);
// A slave just started in `slot` follows the drags when the menu's automatic send is on.
void KTmultiview_menu_slave_started(int slot);

// The controller's multi-view object, or null.
OMobj_id KTmultiview_object();
// The end of the program: a master ends its multi-view (its slaves with it).
void KTmultiview_at_exit();

// The view-transform file's text for a transform object (mat, xlate, center, and ocenter and
// dcenter where it has them); empty when it has no matrix.
std::string KTxfm_text(OMobj_id xform);
// Applies a view-transform file's text to a transform object in one operation → true; false
// with the reason in *why (a wrong header, a wrong number of data lines).
bool KTxfm_apply(OMobj_id xform, const std::string& text, std::string* why);

// The environment a slave in `slot` gets: the master's, in which "OM_BOSS" and "OM_ROOT_OBJ"
// become "MASTER_OM_BOSS" and "MASTER_OM_ROOT_OBJ", with the master's folder
// ("KT_MULTIVIEW_FOLDER") and "SLAVE_INDEX" last.
std::vector<std::string> KTmultiview_slave_environment(int slot);

// This instance's folder of exchange files in the user's temporary folder, made when first
// asked for, ending with "/"; empty (reported) when there is none.
std::string KTmultiview_temp_folder();

// ---- test hooks ----
// The programs started as slave and as client (default: "keltrova" and "ktclient" beside the
// running program).
void KTmultiview_set_programs(const std::string& slave, const std::string& client);
// How long a remote V command is waited for (default 60000 ms).
void KTmultiview_set_command_timeout(int ms);
// Waits at most timeoutMs for the clients the object started → the number still running.
int KTmultiview_wait_clients(OMobj_id obj, int timeoutMs);
// The process id of slave i while its process runs, else 0.
int KTmultiview_slave_pid(OMobj_id obj, int slot);
