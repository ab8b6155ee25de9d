/*
 * Makes or removes one application module for one switched tool. The tool supplies the module's
 * name, its type and the "do" switch; the name of its parent, the macro, also names the reader
 * whose field the new module takes. All changes go through V text parsed in the object that
 * "exec.relative" refers to, so the names are checked first. A repeated update makes no second
 * module, because the module is looked up by name beforehand.
 */
#include "src/fe/fe_method_tools.h"

#include <cctype>
#include <string>

#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_methods.h"
#include "src/fe/fe_receive_ctrl.h"

namespace fe_method_tools_impl {

using kt::om::Params;

std::string tool_obj_name(OMobj_id obj) {
    OMobj_name n = OMnull_name;
    if (OMis_null_obj(obj) || OMget_obj_name(obj, &n) != 1) return {};
    return OMname_to_str(n);
}

}  // namespace fe_method_tools_impl

int FEKTMethodToolUpdate(OMobj_id obj, int, int) {
    using namespace fe_method_tools_impl;
    const Params p(obj);
    // Only a tool of the macro has a network to make its module in.
    OMobj_id relative = OMnull_obj;
    const OMobj_id rel = OMfind_str_subobj(obj, "exec.relative", 0);
    if (OMis_null_obj(rel) || OMget_obj_ref(rel, &relative, 0) != 1 || OMis_null_obj(relative))
        return 1;

    const std::string name = tool_obj_name(obj);
    OMobj_id parent = OMnull_obj;
    OMget_obj_parent(obj, &parent);
    const std::string data = tool_obj_name(parent);
    const std::string type = p.get_string("module").value_or("").empty()
                                 ? FEKTclass_name(obj)
                                 : p.get_string("module").value_or("");
    // A tool without a name gives an empty string, which FEKTv_name refuses, so no text is built
    // for it. Only the type may be a dotted path.
    if (!FEKTv_name(name, false) || !FEKTv_name(type, true)) return 0;

    const OMobj_id made = OMfind_subobj(relative, OMstr_to_name(name.c_str()), 0);
    if (p.get<int>("do", 0) != 1) {
        if (!OMis_null_obj(made)) OMparse_buffer(relative, ("-" + name + ";\n").c_str(), 0);
        return 1;
    }
    if (!OMis_null_obj(made)) return 1;
    // The received field of the reader that has the macro's name: its own "field" when it has
    // one, else the sampled field.
    std::string fld;
    const OMobj_id reader = FEKTv_name(data, false)
                                ? OMfind_subobj(relative, OMstr_to_name(data.c_str()), 0)
                                : OMnull_obj;
    if (!OMis_null_obj(reader)) {
        for (const char* f : {"field", "sampling_field"})
            if (!OMis_null_obj(OMfind_subobj(reader, OMstr_to_name(f), 0))) {
                // For a macro wing whose reader has a "field", this gives "&fld_in =>
                // <-.wing.field; ".
                fld = "&fld_in => <-." + data + "." + f + "; ";
                break;
            }
    }
    return OMparse_buffer(relative, (type + " " + name + " { " + fld + "do = 1; };\n").c_str(),
                          0) == 1
               ? 1
               : 0;
}
