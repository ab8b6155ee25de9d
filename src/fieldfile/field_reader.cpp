// The field reader module: fresh reads, re-reads of the current step and step moves, the crop
// settings of the module, and the publication of the header's values and the errors.
#include "src/fieldfile/field_reader.h"

#include <algorithm>
#include <string>

#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/fieldfile/ldrf_read_internal.h"

namespace {

// The error block goes to the object's values; the older reader's object has none, its
// failures are the reports alone.
void report_errors(OMobj_id obj, const KTLDRFerrors& errors);

// The values the update watches ("exec", "stepno", "store_all", the flags) are written with
// set_watched: writing one with the value it holds would be a change the update itself caused,
// which the object manager reports as a cycle.

void publish_crop(const kt::om::Params& p, KTLDRFstate& st) {
    static const char* kMin[3] = {"min0", "min1", "min2"};
    static const char* kMax[3] = {"max0", "max1", "max2"};
    static const char* kFactor[3] = {"factor0", "factor1", "factor2"};
    const KTLDRFheader& h = st.hdr;
    st.crop_published = true;
    for (int a = 0; a < 3; ++a) {
        p.set(kMin[a], h.c_min[a]);
        p.set(kMax[a], h.c_max[a]);
        p.set(kFactor[a], static_cast<double>(h.factor[a]));
    }
}

void take_crop(const kt::om::Params& p, KTLDRFheader& h) {
    static const char* kMin[3] = {"min0", "min1", "min2"};
    static const char* kMax[3] = {"max0", "max1", "max2"};
    static const char* kFactor[3] = {"factor0", "factor1", "factor2"};
    // Every axis: the file about to be read may have more than the last one (or there was
    // none); the header's normalisation settles the axes past its NDIM.
    for (int a = 0; a < 3; ++a) {
        if (const auto v = p.get<int>(kMin[a])) h.c_min[a] = *v;
        if (const auto v = p.get<int>(kMax[a])) h.c_max[a] = *v;
        if (const auto f = p.get<double>(kFactor[a])) h.factor[a] = static_cast<float>(*f);
    }
}

// The values every successful read publishes.
void publish_read(const kt::om::Params& p, KTLDRFstate& st, int portable, int swap, int flip) {
    static const char* kEnd[3] = {"end0", "end1", "end2"};
    const KTLDRFheader& h = st.hdr;
    p.set("ndim", h.ndim);
    publish_crop(p, st);
    for (int a = 0; a < 3; ++a) p.set(kEnd[a], a < h.ndim ? h.given_dims[a] : int64_t(1));
    p.set("check", h.crop_state);
    p.set_watched("exec", 0);
    if (portable != static_cast<int>(h.portable))
        p.set_watched("portable", static_cast<int>(h.portable));
    if (swap != static_cast<int>(h.swap)) p.set_watched("swap", static_cast<int>(h.swap));
    if (flip != static_cast<int>(h.flip)) p.set_watched("flip", static_cast<int>(h.flip));
}

void connect(OMobj_id ref, OMobj_id target) {
    OMset_obj_ref_mode(ref, 1);
    OMset_obj_ref(ref, target, 0);
}

// A fresh read that failed leaves nothing of the file behind.
int failed(OMobj_id obj, KTLDRFstate& st) {
    st.forget_file();
    report_errors(obj, st.hdr.errors);
    return -2;
}

struct Flags {
    int portable = 0, swap = 0, flip = 0;
};

Flags read_flags(OMobj_id obj, KTLDRFheader& h) {
    const kt::om::Params p(obj);
    Flags f{p.get("portable", 0), p.get("swap", 0), p.get("flip", 0)};
    h.portable = f.portable ? 1 : 0;
    h.swap = f.swap ? 1 : 0;
    h.flip = f.flip ? 1 : 0;
    return f;
}

int fresh_read(KTLDRFstate& st, FILE*& fp, OMobj_id obj, OMobj_id out, int store_all, int exec,
               int check, bool new_file, const Flags& flags) {
    const kt::om::Params p(obj);
    KTLDRFheader& h = st.hdr;
    // "stepno" becomes 0 only when no step ends up read: it is watched, and a read sets it 1.
    p.set("nsteps", 0);
    std::string path = p.get_string("filename").value_or("");
    OMobj_id out_all = p.find("out_all");
    if (path.empty() || OMis_null_obj(out) || OMis_null_obj(out_all)) {
        p.set_watched("stepno", 0);
        return -2;
    }
    st.forget_file();
    if (!fp || !ldrf::input_is_file(fp)) {
        // A device or a pipe has no end to find and no step to come back to.
        p.set_watched("stepno", 0);
        KTLDRFfail(h.errors, path.c_str(), 100018, fp ? "not a regular file" : "no input stream");
        return failed(obj, st);
    }
    KTLDRFcount_steps(fp, h);
    if (exec == 0) h.crop_state = 0;
    const bool toggled = store_all != st.last_store_all;
    st.last_store_all = store_all;

    KTLDRFread_args args;
    args.reader = obj;
    args.path = path.c_str();
    args.portable = flags.portable;
    args.swap = flags.swap;
    args.flip = flags.flip;
    args.first_read = 1;
    args.store_all = store_all;
    int nsteps = 1;
    OMobj_id single = OMnull_obj, all = OMnull_obj;
    std::string time_text;
    bool read_data = false;
    int ok = 0;
    if (check != 1 || exec == 1 || toggled) {
        ok = KTLDRFread_field(st, args, &single, &all, fp, &nsteps, 1, time_text);
        if (ok) {
            read_data = true;
            if (h.crop_state == 2) h.crop_state = 1;
            if (check == 0 && toggled) h.crop_state = 0;
        }
    } else {
        // A new file while the module's crop is in force: the header only, so that the user
        // can choose the crop for this file before anything is read.
        ok = KTLDRFreread_header(st, fp, path.c_str());
        if (ok && h.crop_state == 2) {
            ok = KTLDRFread_field(st, args, &single, &all, fp, &nsteps, 1, time_text);
            read_data = ok != 0;
            exec = 1;
        }
        h.crop_state = 1;
    }
    if (!ok) {
        p.set_watched("stepno", 0);
        return failed(obj, st);
    }
    p.set("nsteps", std::max(0, nsteps));
    publish_read(p, st, flags.portable, flags.swap, flags.flip);
    if (!read_data) {
        p.set_watched("stepno", 0);
        report_errors(obj, h.errors);
        return 1;
    }
    off_t at = ftello(fp);
    p.set("file_offset", at < 0 ? 0 : at);
    p.set_watched("stepno", 1);
    p.set("time_string", time_text);
    st.holds_file = true;
    if ((new_file || exec == 1) && nsteps > 1) p.set("store_all_visible", 1);
    connect(out, single);
    if (store_all == 1) connect(out_all, all);
    report_errors(obj, h.errors);
    return 1;
}

int step_move(KTLDRFstate& st, FILE*& fp, OMobj_id obj, OMobj_id out, int store_all, int check,
              int seq, const Flags& flags) {
    const kt::om::Params p(obj);
    KTLDRFheader& h = st.hdr;
    const int64_t offset = p.get<int64_t>("file_offset", 0);
    if (!fp) {
        h.errors.add(100018);
        report_errors(obj, h.errors);
        return -2;
    }
    if (!ldrf::input_is_file(fp)) {
        KTLDRFfail(h.errors, p.get_string("filename").value_or("").c_str(), 100018,
                   "not a regular file");
        report_errors(obj, h.errors);
        return -2;
    }
    fseeko(fp, offset, SEEK_SET);
    int nsteps = p.get("nsteps", 0);
    int stepno = p.get("stepno", 1);
    if (!(p.changed("flip", seq) || p.changed("portable", seq) || p.changed("swap", seq))) {
        if (nsteps <= 1) {
            report_errors(obj, h.errors);
            return 0;
        }
        OMobj_id fw = p.find("forward");
        OMobj_id bw = p.find("backward");
        OMobj_id sn = p.find("stepno");
        if (OMis_null_obj(fw) || OMis_null_obj(bw) || OMis_null_obj(sn)) return -2;
        bool moved = false;
        if (OMchanged(fw, seq)) {
            stepno = stepno + 1 > nsteps ? 1 : stepno + 1;
            moved = true;
        }
        if (OMchanged(bw, seq)) {
            stepno = stepno - 1 < 1 ? nsteps : stepno - 1;
            moved = true;
        }
        if (!moved) {
            if (!OMchanged(sn, seq)) {
                report_errors(obj, h.errors);
                return 0;
            }
            stepno = std::clamp(stepno, 1, nsteps);
        }
    }
    stepno = std::clamp(stepno, 1, std::max(1, nsteps));
    std::string path = p.get_string("filename").value_or("");
    OMobj_id out_all = p.find("out_all");
    if (path.empty() || OMis_null_obj(out) || OMis_null_obj(out_all)) return -2;
    h.portable = flags.portable ? 1 : 0;
    h.swap = flags.swap ? 1 : 0;
    h.flip = flags.flip ? 1 : 0;
    if (!st.holds_file && nsteps > 1) {
        // Nothing of this file is held any more (an earlier read failed): read it afresh.
        return fresh_read(st, fp, obj, out, store_all, 0, check, false, flags);
    }
    OMobj_id all = OMnull_obj;
    if (store_all == 1 && (OMget_obj_ref(out_all, &all, 0) != 1 || OMis_null_obj(all))) return -2;
    KTLDRFread_args args;
    args.reader = obj;
    args.path = path.c_str();
    args.portable = flags.portable;
    args.swap = flags.swap;
    args.flip = flags.flip;
    args.first_read = 0;
    args.store_all = store_all;
    OMobj_id single = OMnull_obj;
    std::string time_text;
    int n = std::max(1, nsteps);
    int ok = KTLDRFread_field(st, args, &single, &all, fp, &n, stepno, time_text);
    if (check == 0) h.crop_state = 0;
    if (!ok) {
        // The file stays as the last good read left it, and the next move starts from there;
        // only a header read afresh (a single-step file) and failed leaves nothing of it.
        if (n == 1) st.forget_file();
        report_errors(obj, h.errors);
        return -2;
    }
    publish_read(p, st, flags.portable, flags.swap, flags.flip);
    off_t at = ftello(fp);
    p.set("file_offset", at < 0 ? 0 : at);
    p.set_watched("stepno", stepno);
    p.set("time_string", time_text);
    st.holds_file = true;
    connect(out, single);
    report_errors(obj, h.errors);
    return 1;
}

void report_errors(OMobj_id obj, const KTLDRFerrors& errors) {
    const KTLDRFstate* st = KTLDRFstate_of(obj);
    if (st && st->hdr.dialect == KTLDRFdialect::Older) return;
    KTLDRFreport_errors(obj, errors);
}

int instance(OMobj_id obj, KTLDRFdialect dialect) {
    const kt::om::Params p(obj);
    p.set("file_offset", int64_t(0));
    // A new module starts from nothing: no file, no crop, no store_all read yet.
    KTLDRFfree_saved_state(obj);
    if (KTLDRFstate* st = KTLDRFstate_of(obj)) st->hdr.dialect = dialect;
    return 0;
}

int update(FILE* fp, OMobj_id obj, OMobj_id out, int seq, KTLDRFdialect dialect) {
    KTLDRFstate* state = KTLDRFstate_of(obj);
    if (!state) {
        char where[512] = "";
        const char* name = OMret_obj_path(obj, where, sizeof where);
        ERRverror("Read Field", ERR_ERROR, "%s has no \"local_ptr\" to keep its state",
                  name ? name : "the reader object");
        return -2;
    }
    KTLDRFstate& st = *state;
    KTLDRFheader& h = st.hdr;
    h.dialect = dialect;
    h.errors.clear();
    Flags flags = read_flags(obj, h);
    const kt::om::Params p(obj);
    OMobj_id sa = p.find("store_all");
    OMobj_id fn = p.find("filename");
    if (OMis_null_obj(sa) || OMis_null_obj(fn)) return -2;
    const bool new_file = OMchanged(fn, seq);
    const bool sa_changed = OMchanged(sa, seq);
    int store_all = p.get("store_all", 0);
    if (new_file) {
        p.set_watched("store_all", 0);
        p.set("store_all_visible", 0);
        store_all = 0;
    } else if (sa_changed && store_all == 0) {
        p.set("store_all_visible", 0);
    }
    int check = p.get("check", 0);
    int exec = p.get("exec", 0);
    if (!st.crop_published && (check == 1 || exec == 1)) {
        // The crop and downsize of the declaration: the first read is made with them, as a
        // request made after a read would be.
        check = 1;
        exec = 1;
    }
    h.crop_state = check;
    if (check == 0) {
        publish_crop(p, st);
        p.set_watched("exec", 0);
        exec = 0;
    }
    if (exec == 1) take_crop(p, h);
    if (exec == 1 || new_file || sa_changed)
        return fresh_read(st, fp, obj, out, store_all, exec, check, new_file, flags);
    return step_move(st, fp, obj, out, store_all, check, seq, flags);
}

}  // namespace

int KTfield_reader_instance(OMobj_id obj) {
    return instance(obj, KTLDRFdialect::Current);
}

int KTfield_reader_update(const char*, FILE* fp, OMobj_id obj, OMobj_id out, int seq) {
    return update(fp, obj, out, seq, KTLDRFdialect::Current);
}

int KTfield_reader_delete(OMobj_id obj) {
    KTLDRFfree_saved_state(obj);
    return 1;
}

int KTfield_reader_type_code(OMobj_id out) {
    OMobj_id f = out;
    OMget_obj_val(out, &f);
    const kt::om::Params field(f);
    const int ncomp = field.get("nnode_data", 0);
    if (ncomp < 1) return 0;
    int ndim = field.get("ndim", 0), grid = field.get("grid_type", 0);
    int nspace = field.get("nspace", 0);
    int type = -1;
    FLDget_node_data_type(f, 0, &type);
    // The probe's mapping, so that a file's code does not change between typing and reading.
    return KTfield_type_code(ndim, nspace, ncomp, grid == 1 ? 0 : 1, type);
}

const KTreader_desc* KTreader_desc_field() {
    static const KTreader_desc desc = {KTfield_reader_instance, KTfield_reader_update,
                                       KTfield_reader_delete, KTfield_reader_type_code};
    return &desc;
}

// ---- the older reader ----

int KTread_field_instance(OMobj_id obj) {
    return instance(obj, KTLDRFdialect::Older);
}

int KTread_field_update(const char*, FILE* fp, OMobj_id obj, OMobj_id out, int seq) {
    return update(fp, obj, out, seq, KTLDRFdialect::Older);
}

int KTread_field_type_code(OMobj_id out) {
    OMobj_id f = out;
    OMget_obj_val(out, &f);
    const kt::om::Params field(f);
    const int ncomp = field.get("nnode_data", 0);
    if (ncomp < 1) return 0;
    int type = -1;
    FLDget_node_data_type(f, 0, &type);
    // This record knows no codes of more than five components: those of two to five stand in.
    return KTfield_type_code(field.get("ndim", 0), field.get("nspace", 0), std::min(ncomp, 5),
                             field.get("grid_type", 0) == 1 ? 0 : 1, type);
}

const KTreader_desc* KTreader_desc_field_older() {
    static const KTreader_desc desc = {KTread_field_instance, KTread_field_update,
                                       KTfield_reader_delete, KTread_field_type_code};
    return &desc;
}

int KTread_field_older_inst(OMobj_id obj, int, int) {
    // No data type leads to this record: the object takes it itself, and the reader dispatch
    // (KTreader_update) runs it from then on.
    const KTreader_desc* desc = KTreader_desc_field_older();
    const kt::om::Params p(obj);
    if (p.get_ptr<const KTreader_desc>("func_ptr") == desc) return 1;
    p.set_ptr("func_ptr", const_cast<KTreader_desc*>(desc));
    return desc->instance(obj);
}
