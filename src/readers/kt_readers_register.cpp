/*
 * Holds two constant tables: the framework's methods by name, handed out as a view of static
 * storage, and the probes by data type, which a loop hands to KTprobe_set one at a time.
 */
#include "src/readers/kt_readers_register.h"

#include "src/readers/kt_db.h"
#include "src/readers/kt_reader.h"
#include "src/readers/kt_readers.h"

namespace {

const OMnamed_func kMethods[] = {
    {OMgeneric(KTreader_instance), "KTreader_instance"},
    {OMgeneric(KTreader_update), "KTreader_update"},
    {OMgeneric(KTreader_delete), "KTreader_delete"},
    {OMgeneric(KTfilename_to_type_update), "KTfilename_to_type_update"},
    {OMgeneric(KTcheck_data_update), "KTcheck_data_update"},
    {OMgeneric(KTcheck3_update), "KTcheck3_update"},
    {OMgeneric(KTget_reader_params_func), "KTget_reader_params_func"},
    {OMgeneric(KTinst_data_obj), "KTinst_data_obj"},
    {OMgeneric(KTdel_data_obj), "KTdel_data_obj"},
};

struct Probe {
    const char* data_type;
    KTprobe_func probe;
};

const Probe kProbes[] = {
    {"cube", KTcheck_cube},       {"pdb", KTcheck_pdb},           {"log", KTcheck_log},
    {"lwo", KTcheck_lwo},         {"kgf", KTcheck_kgf},           {"dxf", KTcheck_dxf},
    {"polygon", KTcheck_polygon}, {"triangle", KTcheck_triangle}, {"qrv", KTcheck_qrv},
    {"pst", KTcheck_pst},         {"exp", KTcheck_exp},
};

}  // namespace

std::span<const OMnamed_func> KTreaders_named_funcs() {
    return kMethods;
}

int KTreaders_register_probes() {
    int ok = 1;
    // A data type without a slot in g_probes of kt_typing.cpp is refused, so a new row in kProbes
    // needs a slot there too. The loop goes on after a refusal: the other probes are still plugged
    // in and only the result drops to 0.
    for (const Probe& p : kProbes)
        if (KTprobe_set(p.data_type, p.probe) != 1) ok = 0;
    return ok;
}
