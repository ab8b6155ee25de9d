/*
 * Builds an XML document of the reader, filter, mapper and viewer modules in a network and their
 * parameter values, and can write it to a file. The instance function makes the text buffer that
 * the export functions need, and the deinstance function frees it. An update walks the network's
 * sub-objects kind by kind; the value writer recurses through each module, and its text goes
 * through one append step that grows the buffer first. Name, type and number arrays kept on the
 * exporter remember the modules of an earlier export, which decides whether a module is marked
 * new, changed or deleted. The finished text is published as "xmlstr", which the file writer reads
 * back.
 */
#include "src/fe/fe_xml.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/om/params.h"
#include "platform/v/v.h"

namespace {

// Room grows in whole steps of this size, and the instance function starts with one step.
constexpr int64_t kXmlStep = 32768;
// The least free room asked for before an append, however short the text is.
constexpr int64_t kXmlReserve = 1024;
constexpr int kErrNoMapper = 9001;

// The working buffer behind "ptr_xmlstr": the text and the room it claims ("xmlstr_size").
// The text itself is a growable string, so no line, however long, can run past the room.
struct XmlBuffer {
    std::string text;
    // Kept in step with the reservation made on the text; FEKTXMLReserve compares against this
    // number, not against the string's own capacity.
    int64_t capacity = 0;
};

// Null once the deinstance function has run, so callers test the result before using it.
XmlBuffer* buffer_of(OMobj_id exporter) {
    return kt::om::Params(exporter).get_ptr<XmlBuffer>("ptr_xmlstr");
}

// The order is the order of the sections in the document, and the values index the four tables
// below; kKinds is the count, not a kind.
enum Kind { kReader, kFilter, kMapper, kViewer, kKinds };
const char* const kElement[kKinds] = {"reader", "filter", "mapper", "viewer"};
const char* const kNames[kKinds] = {"reader_names", "filter_names", "mapper_names", "viewer_names"};
const char* const kTypes[kKinds] = {"reader_types", "filter_types", "mapper_types", "viewer_types"};
const char* const kNumbers[kKinds] = {"reader_no", "filter_no", "mapper_no", "viewer_no"};

std::string class_name(OMobj_id obj) {
    char buf[1024] = "";
    if (OMget_user_class_name(obj, buf, sizeof buf) != 1) return {};
    return buf;
}

std::string user_name(OMobj_id obj, bool* has) {
    char buf[1024] = "";
    *has = OMget_obj_sprop(obj, OM_prop_user_name, buf, sizeof buf) == 1;
    return *has ? std::string(buf) : std::string();
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Matches a substring anywhere in the class name. The mapper count, the mapper section and the
// mapper check all go through this test, so they agree on what a mapper is.
bool is_mapper_class(const std::string& c) {
    return contains(c, "FEFLD") || contains(c, "FEUCD") || contains(c, "FESTL");
}

// Whether sub-object obj of the network is a module of the kind (as the document sees it).
bool is_kind(OMobj_id obj, Kind kind) {
    const std::string c = class_name(obj);
    switch (kind) {
        case kReader:
            // The second class counts as a reader only when it carries an "xml_init" sub-object of
            // its own.
            return contains(c, "FEReader") ||
                   (contains(c, "KTreader_templ") &&
                    !OMis_null_obj(OMfind_subobj(obj, OMstr_to_name("xml_init"), 1)));
        case kFilter: return contains(c, "FEFLT");
        case kMapper: return is_mapper_class(c);
        case kViewer: return contains(c, "FEKTview");
        default: return false;
    }
}

// The number after the last "#" of the module's name, when it is 1 to 999; else 0.
int instance_number(const char* name) {
    // "read#12" gives 12 and so does "read#12b", since text after the digits is not looked at;
    // "read", "read#" and "read#1000" give 0.
    const char* hash = name ? std::strrchr(name, '#') : nullptr;
    if (!hash) return 0;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(hash + 1, &end, 10);
    if (end == hash + 1 || errno != 0 || n < 1 || n > 999) return 0;
    return static_cast<int>(n);
}

std::string object_name(OMobj_id obj) {
    const char* n = OMret_obj_name(obj);
    return n ? std::string(n) : std::string();
}

// Follows "top" by one link when it is a reference to something, else takes "top" itself as the
// network.
OMobj_id network_of(OMobj_id obj) {
    OMobj_id top = OMfind_subobj(obj, OMstr_to_name("top"), 1);
    OMobj_id target = OMnull_obj;
    if (OMget_obj_ref(top, &target, 0) == 1 && !OMis_null_obj(target)) return target;
    return top;
}

// -1 means the object has no list of sub-objects at all, while 0 is an empty list. Callers rely on
// the difference to tell "nothing to descend into" from a failed append.
int subobject_count(OMobj_id obj) {
    int n = 0;
    if (OMis_null_obj(obj) || OMget_num_subobjs(obj, &n) != 1) return -1;
    return n;
}

OMobj_id subobject(OMobj_id parent, int i) {
    OMobj_id sub = OMnull_obj;
    OMget_array_subobj(parent, i, &sub, 1);
    return sub;
}

// Appends, first making room as the buffer's growth rule says: room for the text itself when a
// line is longer than the usual reserve.
bool append(OMobj_id exporter, XmlBuffer* b, const std::string& text) {
    // A 40-byte line asks for the usual 1024, a 5000-byte one for 5001.
    const int64_t need = std::max<int64_t>(kXmlReserve, static_cast<int64_t>(text.size()) + 1);
    if (FEKTXMLReserve(exporter, need) == 0) return false;
    b->text += text;
    return true;
}

// The value text of a numeric object: what its value form prints after the first "=".
std::string numeric_text(OMobj_id obj) {
    // The blank after the "=" is kept: a form "n = 5" yields " 5". A form without "=" yields an
    // empty value.
    std::string form;
    if (OMprint_obj_value(obj, 2, form) != 1) return {};
    const size_t eq = form.find('=');
    return eq == std::string::npos ? std::string() : form.substr(eq + 1);
}

// A single string v becomes a blank and "v" in quotes; an array of a and b becomes = { "a", "b"};
// and a line end, which write_one later turns into a blank. A one-element array ends at the brace.
// The quotes are still plain here and are escaped by the caller together with the value.
std::string string_text(OMobj_id obj) {
    int ndim = 0;
    int64_t dims[8] = {};
    const bool array = OMget_array_dims_n(obj, &ndim, dims) == 1 && ndim > 0;
    int64_t size = 1;
    if (array && OMget_array_size_n(obj, &size) != 1) return {};
    if (size <= 0) return {};
    if (!array) {
        const std::optional<std::string> v = kt::om::string_value(obj);
        return v ? " \"" + *v + "\"" : std::string();
    }
    const std::vector<std::string> values = kt::om::string_values(obj);
    std::string t = " = {";
    for (size_t i = 0; i < values.size(); ++i) t += (i ? ", \"" : " \"") + values[i] + "\"";
    return size == 1 ? t + "}" : t + "};\n";
}

// Three blanks a level; a negative depth counts as 0, which keeps the cast to size_t from
// wrapping.
std::string indent(int depth) { return std::string(static_cast<size_t>(3 * std::max(depth, 0)), ' '); }

// The writer of parameter lines, with the containers it is inside: a container reached again
// through a cycle of references is not entered a second time.
struct ValueWriter {
    OMobj_id exporter;
    XmlBuffer* buffer;
    int seq;
    // Holds the containers on the current path only, not all those visited. Since write() removes
    // its own entry on leaving, a container referenced from two siblings is written twice, while
    // one that leads back to itself is cut off.
    std::set<int64_t> open;

    // Writes the sub-objects in order and stops at the first failure. A parent without a
    // sub-object list gives 0, the same as a failed append, so callers ask subobject_count again
    // to tell the two apart.
    int write(OMobj_id parent, int depth, int incremental) {
        const int n = subobject_count(parent);
        if (n < 0) return 0;
        if (!open.insert(parent.elem).second) return 1;
        int result = 1;
        for (int i = 0; i < n && result == 1; ++i) result = write_one(subobject(parent, i), depth, incremental);
        open.erase(parent.elem);
        return result;
    }

    // The tag comes from the object itself, but type, value and change state come from the object
    // its references lead to. An object without a user name is skipped and counts as success.
    int write_one(OMobj_id s, int depth, int incremental) {
        if (OMis_null_obj(s)) return 1;
        OMobj_id target = s;
        FEKTFollowRef(s, &target, 0, 5);
        bool has = false;
        const std::string tag = user_name(s, &has);
        if (!has) return 1;
        // A container whose tag holds "XML" gets no element of its own: its contents are written
        // straight into the enclosing element, one level deeper in indentation.
        if (contains(tag, "XML")) {
            if (open.count(target.elem)) return 1;
            return write(target, depth + 1, incremental) == 1 || subobject_count(target) < 0 ? 1 : 0;
        }
        int type = -1;
        if (OMget_data_type(target, &type) != 1)
            type = OMobj_is_type_of(target, OM_type_group) ? OM_TYPE_GROUP : -1;
        const std::string ind = indent(depth);
        if (type == OM_TYPE_GROUP || type == OM_TYPE_UNSET) {
            // Tested before the opening tag is appended, because write() would return at once for
            // an open container and leave an empty element behind.
            if (open.count(target.elem)) return 1;
            if (!append(exporter, buffer, ind + "<" + tag + ">\n")) return 0;
            const int r = write(target, depth + 1, incremental);
            // A target without a sub-object list is no failure: the opening tag is already in the
            // buffer, so the closing one must still follow to keep the document well formed.
            if (r != 1 && subobject_count(target) >= 0) return 0;
            return append(exporter, buffer, ind + "</" + tag + ">\n") ? 1 : 0;
        }
        const bool numeric = type >= 0 && type <= 6;
        if (!numeric && type != OM_TYPE_STRING) return 1;
        // Applies to single values only. Groups are entered and their tags written even when
        // nothing inside them has changed.
        if (incremental != 0 && OMchanged(target, seq) != 1) return 1;
        if (OMvalid_obj(target, OMnull_obj, 0) != 1) return 1;
        std::string value = numeric ? numeric_text(target) : string_text(target);
        // Keeps each parameter on one line of the document.
        for (char& c : value)
            if (c == '\n') c = ' ';
        return append(exporter, buffer, ind + "<" + tag + ">" + FEKTxml_escape(value) + "</" + tag + ">\n") ? 1 : 0;
    }
};

// Parallel arrays: entry e of all three describes the same module.
struct Record {
    std::vector<std::string> names, types, numbers;
};

// Modes 2 and 3 do without a mapper. Modes 0 to 3 write the filter and mapper sections; mode 5,
// for example, requires a mapper but writes neither section.
bool mapper_required_and_sections(int mode, bool* sections) {
    *sections = mode >= 0 && mode <= 3;
    return !(mode == 2 || mode == 3);
}

std::string viewer_word(int mode, int sampling_all) {
    switch (mode) {
        case 0: return "image";
        case 1: return "polygon";
        case 2: return sampling_all == 1 ? "sampling1" : "sampling2";
        case 3: return "extract";
        default: return "";
    }
}

// Returns 0 when the buffer, the network or an append fails, and 1 both for a finished document
// and for one refused for want of a mapper. Until the text is complete "xmlstr" keeps the previous
// document.
int export_document(OMobj_id obj, int mask, int seq) {
    const kt::om::Params p(obj);
    const int auto_write = p.get<int>("export_xml_auto", 0);
    const bool all = p.get<int>("export_xml_all", 0) == 1;
    const kt::om::Params fe(p.object("front_end_params"));
    Record record[kKinds];
    for (int k = 0; k < kKinds; ++k) {
        record[k].names = p.get_strings(kNames[k]);
        record[k].types = p.get_strings(kTypes[k]);
        record[k].numbers = p.get_strings(kNumbers[k]);
    }
    const int mode = p.get<int>("mode", 0);
    const int sampling_all = fe.get<int>("sampling_all", 0);
    const bool execute = p.get<int>("execute", 0) == 1;
    bool sections = false;
    const bool mapper_required = mapper_required_and_sections(mode, &sections);
    // The record's size per kind, fixed for the whole export.
    size_t size[kKinds];
    // The three arrays are separate parameters and may differ in length: with 4 names, 4 types and
    // 3 numbers only the first 3 entries are used, so no index runs past the shortest.
    for (int k = 0; k < kKinds; ++k)
        size[k] = std::min({record[k].names.size(), record[k].types.size(), record[k].numbers.size()});

    XmlBuffer* b = buffer_of(obj);
    if (!b) return 0;
    b->text.clear();
    if (!append(obj, b, "<vizxml version=\"1.0\">\n") || !append(obj, b, "<application type=\"default\">\n"))
        return 0;

    const OMobj_id top = network_of(obj);
    const int n = subobject_count(top);
    if (n < 0) return 0;
    // Collected once, so that the sections and the record taken at the end see the same
    // sub-objects in the same order.
    std::vector<OMobj_id> subs(static_cast<size_t>(n));
    int mappers = 0;
    for (int j = 0; j < n; ++j) {
        subs[j] = subobject(top, j);
        if (is_mapper_class(class_name(subs[j]))) ++mappers;
    }
    // A refusal, not a failure: it is reported through "error_code" and "update" 0. It returns
    // before the record, "execute" and "send_xml" are touched.
    if (mappers == 0 && mapper_required) {
        fe.set("error_code", kErrNoMapper);
        p.set("update", 0);
        return 1;
    }
    const OMobj_id obj_names = fe.find("obj_names");
    OMset_array_size(obj_names, mappers);

    ValueWriter writer{obj, b, seq, {}};
    int written_mappers = 0;
    for (int k = 0; k < kKinds; ++k) {
        // A kind skipped here also keeps its record, so its modules are not reported as deleted
        // merely because the mode leaves the section out.
        if ((k == kFilter || k == kMapper) && !sections) continue;
        const std::string element = kElement[k];
        for (int j = 0; j < n; ++j) {
            const OMobj_id m = subs[j];
            if (!is_kind(m, static_cast<Kind>(k))) continue;
            const kt::om::Params mp(m);
            int flag = 0;
            // A flag of 0 writes every value, any other only the changed ones. "xml_init" starts a
            // module at a full write and is then set to 1, so later exports are incremental. A
            // mapper at -1 stays at -1 and is written in full each time; viewers always are, and
            // "export_xml_all" does the same for all without touching "xml_init".
            if (!all && k != kViewer) {
                const int init = mp.get<int>("xml_init", 0);
                if (k == kMapper && init == -1) {
                    flag = 0;
                } else {
                    flag = init;
                    mp.set("xml_init", 1);
                }
            }
            if (k == kMapper) {
                const std::optional<std::string> title = mp.get_string("title");
                // The index cannot pass the array's size: the array was sized with the same class
                // test that selects the mappers here.
                OMset_str_array_val(obj_names, written_mappers++, title ? title->c_str() : "noname");
            }
            std::string open = "<" + element + " ";
            bool typed = true;
            std::string type;
            if (k == kReader) {
                const std::optional<std::string> dt = mp.get_string("data_type");
                // Only a reader without a "data_type" loses the type attribute; the other kinds
                // carry it even when it is empty.
                typed = dt.has_value();
                if (typed) type = *dt;
            } else if (k == kViewer) {
                type = viewer_word(mode, sampling_all);
            } else {
                bool has = false;
                type = user_name(m, &has);
            }
            if (typed) open += "type=\"" + FEKTxml_escape(type) + "\" ";
            const std::string name = object_name(m);
            bool matched = false;
            for (size_t e = 0; e < size[k]; ++e) {
                if (record[k].names[e] != name) continue;
                open += "mode=\"changed\" ";
                // Marks the entry as accounted for. Entries still bearing a real name after the
                // loop over the modules belong to modules that are gone. A recorded "read#2" that
                // is still there is written with mode "changed" and no "2".
                record[k].names[e] = "noname";
                matched = true;
            }
            if (!matched) open += "mode=\"inst\" ";
            open += "no=\"" + std::to_string(instance_number(name.c_str())) + "\">\n";
            if (!append(obj, b, open)) return 0;
            if (writer.write(m, 1, flag) != 1 && subobject_count(m) >= 0) return 0;
            if (!append(obj, b, "</" + element + ">\n")) return 0;
        }
        // What no module claimed is announced as deleted, with the type and number remembered for
        // it, since the module can no longer be asked.
        for (size_t e = 0; e < size[k]; ++e) {
            if (record[k].names[e] == "noname") continue;
            if (!append(obj, b, "<" + element + " type=\"" + FEKTxml_escape(record[k].types[e]) +
                                    "\" mode=\"delete\" no=\"" + FEKTxml_escape(record[k].numbers[e]) +
                                    "\" >\n</" + element + ">\n"))
                return 0;
        }
        // What was matched stays matched, executed or not.
        p.set_strings(kNames[k], record[k].names);
    }
    if (!append(obj, b, "</application>\n") || !append(obj, b, "</vizxml>\n")) return 0;

    // Only an "execute" export takes a new record; one started by "trigger" leaves the types and
    // numbers as they were.
    if (execute) {
        for (int k = 0; k < kKinds; ++k) {
            const bool on = k == kReader || k == kViewer || sections;
            if (!on) continue;
            if (n >= 1) {
                // One slot per sub-object, with "noname" for those of another kind. The delete
                // pass skips such slots, so the numbers stored beside them have no effect.
                std::vector<std::string> names(n), types(n), numbers(n);
                for (int j = 0; j < n; ++j) {
                    const std::string c = class_name(subs[j]);
                    const bool is = k == kReader ? contains(c, "FEReader") : is_kind(subs[j], static_cast<Kind>(k));
                    bool has = false;
                    names[j] = is ? object_name(subs[j]) : "noname";
                    types[j] = is ? user_name(subs[j], &has) : "noname";
                    numbers[j] = std::to_string(instance_number(object_name(subs[j]).c_str()));
                }
                p.set_strings(kNames[k], names);
                p.set_strings(kTypes[k], types);
                p.set_strings(kNumbers[k], numbers);
            } else {
                // An empty network leaves a single "noname" entry, as the instance function does,
                // so the next export finds nothing to delete.
                OMobj_id names = p.find(kNames[k]), types = p.find(kTypes[k]);
                OMset_array_size(names, 1);
                OMset_array_size(types, 1);
                OMset_str_array_val(names, 0, "noname");
                OMset_str_array_val(types, 0, "noname");
            }
        }
        p.set("execute", 0);
    }
    // Must come before the file is written, because FEKTWriteXMLUpdateFunc takes the text from
    // this parameter and not from the buffer.
    p.set("xmlstr", b->text);
    if (auto_write == 1) FEKTWriteXMLUpdateFunc(obj, mask, seq);
    p.set("update", 1);
    // What the sender follows: set at every finished document, never after a refused one.
    p.set("send_xml", p.get<int>("send_xml", 0) + 1);
    return 1;
}

}  // namespace

// Serves both element text and attribute values. The apostrophe passes unchanged, which holds as
// long as attributes are written in double quotes, as they are here. For example a<b & c becomes
// a&lt;b &amp; c.
std::string FEKTxml_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // XML has no way to carry the other control characters, escaped or not.
            default: out += (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') ? ' ' : c;
        }
    }
    return out;
}

// Follows at most limit minus depth links and yields the last object reached, which is obj itself
// when it refers to nothing. An object that refers to itself ends the walk at once; a longer cycle
// is ended by the limit.
void FEKTFollowRef(OMobj_id obj, OMobj_id* result, int depth, int limit) {
    OMobj_id at = obj;
    for (int links = depth; links < limit; ++links) {
        OMobj_id next = OMnull_obj;
        if (OMget_obj_ref(at, &next, 0) != 1 || OMis_null_obj(next) || next == at) break;
        at = next;
    }
    *result = at;
}

// Ensures room for `reserve` bytes beyond the present text and returns the room, or 0 without a
// buffer or memory. With 32000 bytes of text, room of 32768 and a reserve of 1024, the need is
// 33024 and the room grows to 65536.
int64_t FEKTXMLReserve(OMobj_id exporter, int64_t reserve) {
    XmlBuffer* b = buffer_of(exporter);
    if (!b) return 0;
    const int64_t need = static_cast<int64_t>(b->text.size()) + reserve;
    if (b->capacity >= need) return b->capacity;
    int64_t capacity = b->capacity;
    while (capacity < need) capacity += kXmlStep;
    try {
        b->text.reserve(static_cast<size_t>(capacity));
    } catch (const std::bad_alloc&) {
        // The text and the claimed room are still as before, so what was already written is kept.
        return 0;
    }
    b->capacity = capacity;
    // The parameter is an int, so a larger room is shown as INT32_MAX while the buffer keeps the
    // true figure.
    kt::om::Params(exporter).set("xmlstr_size", static_cast<int>(std::min<int64_t>(capacity, INT32_MAX)));
    return capacity;
}

// Adds to what the exporter's buffer already holds and does not clear it. Cycle tracking starts
// afresh with each call.
int FEKTXMLWriteValues(OMobj_id exporter, OMobj_id parent, int, int seq, int depth, int incremental) {
    XmlBuffer* b = buffer_of(exporter);
    if (!b) return 0;
    ValueWriter writer{exporter, b, seq, {}};
    return writer.write(parent, depth, incremental);
}

int FEKTExportXMLInstFunc(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    // Owned here until the pointer parameter takes it over, so the early return on lack of memory
    // frees it.
    auto b = std::unique_ptr<XmlBuffer>(new (std::nothrow) XmlBuffer);
    if (!b) return 0;
    try {
        b->text.reserve(kXmlStep);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    b->capacity = kXmlStep;
    p.set("xmlstr_size", static_cast<int>(kXmlStep));
    p.set_ptr("ptr_xmlstr", b.release());
    // The placeholder "noname" is what the delete pass skips, so a first export marks its modules
    // as new and reports no deletions.
    for (const char* const* arrays : {kTypes, kNames})
        for (int k : {kMapper, kViewer, kReader, kFilter}) p.set_strings(arrays[k], {"noname"});
    for (int k : {kMapper, kViewer, kReader, kFilter}) p.set_strings(kNumbers[k], {"0"});
    p.set("update", 0);
    return 1;
}

int FEKTExportXMLDeinstFunc(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    delete buffer_of(obj);
    // Cleared so that a later call finds no buffer and returns 0 instead of using freed memory;
    // deleting a null pointer does nothing.
    p.set_ptr("ptr_xmlstr", nullptr);
    return 1;
}

int FEKTExportXMLUpdateFunc(OMobj_id obj, int mask, int seq) {
    // An export is asked for by "execute" 1 or by a new "trigger"; "execute" put back to 0 (by
    // the export itself) or a connection made to it asks for nothing.
    const kt::om::Params p(obj);
    // A "trigger" that holds no value never counts, even if it is flagged as changed.
    const bool asked = p.get<int>("execute", 0) == 1 || (p.get<int>("trigger").has_value() && p.changed("trigger", seq));
    if (!asked) return 1;
    return export_document(obj, mask, seq);
}

int FEKTCheckXMLMappersInstFunc(OMobj_id, int, int) { return 1; }
int FEKTCheckXMLMappersDeinstFunc(OMobj_id, int, int) { return 1; }

// Applies the export's own mapper rule without building a document: modes 2 and 3 pass at once,
// otherwise the search stops at the first mapper. A missing mapper sets the same error code and
// "update" 0 as the export does.
int FEKTCheckXMLMappersUpdateFunc(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const kt::om::Params fe(p.object("front_end_params"));
    const OMobj_id top = network_of(obj);
    const int n = subobject_count(top);
    if (n < 0) return 0;
    const int mode = p.get<int>("mode", 0);
    bool ok = mode == 2 || mode == 3;
    for (int j = 0; j < n && !ok; ++j) ok = is_mapper_class(class_name(subobject(top, j)));
    if (ok) {
        p.set("export_xml", 1);
    } else {
        fe.set("error_code", kErrNoMapper);
        p.set("update", 0);
    }
    return 1;
}

// Returns 1 in every case; failures are told through ERRerror only.
int FEKTWriteXMLUpdateFunc(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const int auto_write = p.get<int>("export_xml_auto", 0);
    const int index = p.get<int>("export_xml_index", 0);
    const std::string base = p.get_string("filename").value_or("");
    const std::string text = p.get_string("xmlstr").value_or("");
    std::string file = base;
    if (auto_write == 1) {
        // With base "out" and index 7 the file is out.00000007.xml and the index moves on to 8. It
        // moves before the write, so a failed write uses up its number too.
        char number[16];
        std::snprintf(number, sizeof number, "%08d", index);
        file = base + "." + number + ".xml";
        p.set("export_xml_index", index + 1);
    }
    // Tests the base, since the numbered name is never empty.
    if (base.empty()) {
        ERRerror("FEKTWriteXML", 0, ERR_ERROR, "the pipeline document has no file name to be written to");
        return 1;
    }
    // Written beside the file first, so that a failed write leaves the old document as it was.
    const std::string part = file + ".part";
    FILE* f = std::fopen(part.c_str(), "w");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fputc('\n', f) != EOF;
        // fclose comes first in the expression so that the file is closed even after a failed
        // write; its own result counts because buffered bytes may reach the disk only then.
        ok = std::fclose(f) == 0 && ok;
    }
    if (!ok || std::rename(part.c_str(), file.c_str()) != 0) {
        // Saved before std::remove, which may overwrite errno.
        const int e = errno;
        std::remove(part.c_str());
        ERRerror("FEKTWriteXML", 2, ERR_ERROR, "cannot write the pipeline document %s: %s", file.c_str(),
                 std::strerror(e));
    }
    return 1;
}
