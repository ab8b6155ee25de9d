// Creation and deletion of fields from a list of field types.
#include <string>
#include <vector>

#include "platform/fld/fld.h"
#include "platform/fld/fld_internal.h"

namespace {

// Characters gather in cur, and a blank, tab or line end closes the word only when cur holds
// something, so leading, trailing and repeated blanks yield no empty words. "Mesh  Node_Data "
// gives exactly two. The text must not be null; FLDcreate passes "" in that case.
std::vector<std::string> split_words(const char* text) {
    std::vector<std::string> words;
    std::string cur;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
            if (!cur.empty()) words.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    // The last word has no blank after it to close it.
    if (!cur.empty()) words.push_back(cur);
    return words;
}

// The field type a word names: a group in the template library.
OMobj_id field_template(const std::string& word) {
    OMobj_id t = OMfind_str_subobj(OMtempl_obj, word.c_str(), 1);
    // A name that exists in the library but is not a group counts as unknown too.
    if (OMis_null_obj(t) || !OMobj_is_type_of(t, OM_type_group)) return OMnull_obj;
    return t;
}

}  // namespace

OMobj_id FLDcreate(OMobj_id parent, const char* types, const char* name) {
    const char* routine = "FLDcreate";
    if (OMis_null_obj(parent) || !OMis_valid_obj(parent)) {
        fld::report(routine, "no parent object for the new field");
        return OMnull_obj;
    }
    std::vector<std::string> words = split_words(types ? types : "");
    if (words.empty()) {
        fld::report(routine, "no field type given");
        return OMnull_obj;
    }
    // Every word is checked before anything is made, so a bad list leaves nothing behind.
    std::vector<OMobj_id> templates;
    for (const std::string& w : words) {
        OMobj_id t = field_template(w);
        if (OMis_null_obj(t)) {
            fld::report_s(routine, "unknown field type \"%s\"", w.c_str());
            return OMnull_obj;
        }
        templates.push_back(t);
    }
    // The first word makes the object itself, so templates[0] served only as a check and the
    // merging below starts at index 1, in the order of the list.
    OMobj_id field = OMcreate_obj_from_path(words[0].c_str(), name, parent);
    if (OMis_null_obj(field)) {
        fld::report_s(routine, "cannot create a field of type \"%s\"", words[0].c_str());
        return OMnull_obj;
    }
    for (size_t k = 1; k < templates.size(); ++k) {
        if (OMmerge_obj(templates[k], field, 0) != 1) {
            fld::report_s(routine, "cannot add the field type \"%s\"", words[k].c_str());
            // A field with only some of its types is destroyed, so the caller gets a complete
            // field or OMnull_obj.
            OMuser_destroy_obj(field);
            return OMnull_obj;
        }
    }
    return field;
}

int FLDdelete(OMobj_id field) {
    if (OMis_null_obj(field) || !OMis_valid_obj(field)) return OM_ERR_MISSING;
    int r = OMuser_destroy_obj(field);
    if (r != 1) {
        fld::report("FLDdelete", "cannot delete the field");
        // A negative status passes through unchanged; any other failure, such as 0, becomes
        // OM_ERR_TYPE.
        return r < 0 ? r : OM_ERR_TYPE;
    }
    return 1;
}
