// The error display. "error_msg" is bound to a V string expression composed here and parsed on
// the object; a keyword or file name that comes from a data file goes into it escaped, so that
// a quote or backslash in it stays text.
#include "src/app/error_display.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/base/err.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/v/v.h"
#include "src/app/app_internal.h"

namespace {

constexpr int kFieldDetail = 100000;
// The separator of two lines inside the expression: a quote, " + ", a quote, a line feed, a
// quote, " + ", a quote.
constexpr const char* kLineSeparator = "\" + \"\n\" + \"";
constexpr const char* kJoin = "\" + \"";
// The pieces of the composed detail texts: a line break, a colon, three blanks.
constexpr const char* kBreak = "\"+\"\\n\"+\"";
constexpr const char* kColon = "\"+\":\"+\"";
constexpr const char* kBlanks = "\"+\"   \"+\"";
// A keyword or file name from a file is cut to this many bytes in a composed text, so that the
// line stays within the 512 bytes the text may take.
constexpr size_t kMaxQuotedText = 255;

struct CodeSymbol {
    int code;
    const char* symbol;
};

constexpr CodeSymbol kCodes[] = {
    {-1, "KTERR_CANT_OPEN"},
    {-2, "KTERR_READ_ERROR"},
    {-3, "KTERR_WRITE_ERROR"},
    {-4, "KTERR_FIELD_HEADER_NO_MATCH"},
    {-5, "KTERR_FIELD_READ"},
    {-6, "KTERR_FIELD_NDIM"},
    {-7, "KTERR_FIELD_VECLEN"},
    {-8, "KTERR_FIELD_NSPACE"},
    {-9, "KTERR_FIELD_TYPE"},
    {-10, "KTERR_FIELD_UNIFORM"},
    {-11, "KTERR_FIELD_DIMS"},
    {-12, "KTERR_UCD_NO_NODE_DATA"},
    {-13, "KTERR_NO_HEADER_MATCH"},
    {-14, "KTERR_NO_VERSION_MATCH"},
    {-15, "KTERR_UNDEFINE_MODULE"},
    {-16, "KTERR_UNDEFINE_EXECUTABLE"},
    {-17, "KTERR_UNDEFINE_DATA_TYPE"},
    {-18, "KTERR_UNDEFINE_FILE_SUFFIX"},
    {-19, "KTERR_UNDEFINE_COMMENT"},
    {-20, "KTERR_UNDEFINE_HELP_FILE"},
    {-21, "KTERR_NOT_SUPPORTED"},
    {-22, "KTERR_UNKNOWN_ERROR"},
    {-23, "KTERR_NO_DATE"},
    {-24, "KTERR_NO_DATA_NAMES"},
    {-25, "KTERR_NO_METHODS"},
    {-26, "KTERR_NO_ACTIVES"},
    {-27, "KTERR_CANT_REREAD"},
    {-28, "KTERR_EXEC_ERROR"},
    {-29, "KTERR_UCD_NUM_STEPS"},
    {-30, "KTERR_UCD_CYCLE_TYPE"},
    {-31, "KTERR_UCD_CYCLE_TYPE"},
    {-32, "KTERR_UCD_NO_DATA"},
    {-33, "KTERR_KGF_NO_HEADER_MATCH"},
    {-34, "KTERR_KGF_NO_VERSION_MATCH"},
    {100058, "KTERR_FLD_WRITE_NO_DIR_STR"},
};

constexpr CodeSymbol kFieldDetails[] = {
    {10055, "KTERR_FLD_HEADER_DOWNSIZEN_OUTOFRANGE_STR"},
    {100002, "KTERR_FLD_HEADER_MULTI_DO_ENDDO_STR"},
    {100003, "KTERR_FLD_HEADER_ENDDO_NODO_STR"},
    {100004, "KTERR_FLD_HEADER_NO_ENDDO_STR"},
    {100005, "KTERR_FLD_HEADER_CROP_NO_NDIM_STR"},
    {100006, "KTERR_FLD_HEADER_CROP_SHORT_NDIM_STR"},
    {100007, "KTERR_FLD_HEADER_DOWNSIZE_NO_NDIM_STR"},
    {100008, "KTERR_FLD_HEADER_DOWNSIZE_SHORT_NDIM_STR"},
    {100009, "KTERR_FLD_HEADER_NULL_NO_VECLEN_STR"},
    {100010, "KTERR_FLD_HEADER_NULL_SHORT_VECLEN_STR"},
    {100011, "KTERR_FLD_HEADER_EXT_NO_NSPACE_STR"},
    {100012, "KTERR_FLD_HEADER_EXT_SHORT_NSPACE_STR"},
    {100013, "KTERR_FLD_HEADER_VAL_NO_VECLEN_STR"},
    {100014, "KTERR_FLD_HEADER_VAL_SHORT_VECLEN_STR"},
    {100015, "KTERR_FLD_HEADER_LABEL_NO_VECLEN_STR"},
    {100016, "KTERR_FLD_HEADER_DIM_NO_NDIM_STR"},
    {100017, "KTERR_FLD_HEADER_NDIM_OUTOFRANGE_STR"},
    {100020, "KTERR_FLD_HEADER_NO_ZIV_STR"},
    {100021, "KTERR_FLD_HEADER_NDIM_INVALID_STR"},
    {100022, "KTERR_FLD_HEADER_VECLEN_INVALID_STR"},
    {100023, "KTERR_FLD_HEADER_NSPACE_INVALID_STR"},
    {100024, "KTERR_FLD_HEADER_TYPE_INVALID_STR"},
    {100025, "KTERR_FLD_HEADER_DIMS_INVALID_STR"},
    {100026, "KTERR_FLD_FILE_TIMEDATA_STR"},
    {100027, "KTERR_FLD_FILE_TIMEDATA_SHORT_STR"},
    {100028, "KTERR_FLD_FILE_TIMEDATA_TYPE_STR"},
    {100030, "KTERR_FLD_READ_NODEDATA_ERROR_STR"},
    {100032, "KTERR_FLD_READ_POINTS_ERROR_STR"},
    {100033, "KTERR_FLD_INVALID_XDR_DATA_STR"},
    {100034, "KTERR_FLD_HEADER_ERROR_STR"},
    {100035, "KTERR_FLD_HEADER_FIELD_INVALID_STR"},
    {100036, "KTERR_FLD_HEADER_NNODES_ZERO_STR"},
    {100037, "KTERR_FLD_HEADER_LABELS_VECLEN_NOT_MUCH_STR"},
    {100038, "KTERR_FLD_HEADER_UNITS_VECLEN_NOT_MUCH_STR"},
    {100039, "KTERR_FLD_GET_NODE_ARRAY_FAILED_STR"},
    {100040, "KTERR_FLD_GET_COORD_ARRAY_FAILED_STR"},
    {100043, "KTERR_FLD_HEADER_NO_COORD1_FILE_TYPE_STR"},
    {100044, "KTERR_FLD_HEADER_NO_COORD1_FILENAME_STR"},
    {100045, "KTERR_FLD_HEADER_NO_COORD2_FILE_TYPE_STR"},
    {100046, "KTERR_FLD_HEADER_NO_COORD2_FILENAME_STR"},
    {100047, "KTERR_FLD_HEADER_NO_COORD3_FILE_TYPE_STR"},
    {100048, "KTERR_FLD_HEADER_NO_COORD3_FILENAME_STR"},
    {100049, "KTERR_FLD_HEADER_NO_EOT_STR"},
    {100050, "KTERR_FLD_HEADER_NO_NSTEP_STR"},
    {100051, "KTERR_FLD_HEADER_NOENDDO_NODO_STR"},
    {100052, "KTERR_FLD_HEADER_CROP_NE_NDIM_STR"},
    {100053, "KTERR_FLD_HEADER_DOWNSIZE_NE_NDIM_STR"},
    {100054, "KTERR_FLD_HEADER_VAL_NE_VECLEN_STR"},
    {100056, "KTERR_FLD_HEADER_EXT_NO_NSPACE_STR"},
};

// The composed detail rows.
constexpr int kUnknownKeyword = 100001;
constexpr int kCantOpenFile = 100018;
constexpr int kBinaryShort = 100019;
constexpr int kAsciiItem = 100029;
constexpr int kVariableFileType = 100041;
constexpr int kVariableFileName = 100042;

struct SymbolSentence {
    const char* symbol;
    const char* sentence;
};

// What each symbol means, for the user.
constexpr SymbolSentence kSentences[] = {
    {"KTERR_CANT_OPEN", "The file cannot be opened."},
    {"KTERR_READ_ERROR", "The file cannot be read."},
    {"KTERR_WRITE_ERROR", "The file cannot be written."},
    {"KTERR_FIELD_HEADER_NO_MATCH", "The file does not begin with a field file's header."},
    {"KTERR_FIELD_READ", "The field's data cannot be read."},
    {"KTERR_FIELD_NDIM", "The field's number of dimensions (ndim) is not valid."},
    {"KTERR_FIELD_VECLEN", "The field's number of components (veclen) is not valid."},
    {"KTERR_FIELD_NSPACE", "The field's number of coordinates (nspace) is not valid."},
    {"KTERR_FIELD_TYPE", "The field's data type is not valid."},
    {"KTERR_FIELD_UNIFORM", "The field's kind (uniform, rectilinear, irregular) is not valid."},
    {"KTERR_FIELD_DIMS", "The field's dimensions are not valid."},
    {"KTERR_UCD_NO_NODE_DATA", "The unstructured cell data has no node data."},
    {"KTERR_NO_HEADER_MATCH", "The file's header is not one of its data type."},
    {"KTERR_NO_VERSION_MATCH", "The file's version is not supported."},
    {"KTERR_UNDEFINE_MODULE", "No module is defined for this data."},
    {"KTERR_UNDEFINE_EXECUTABLE", "No program is defined for this data."},
    {"KTERR_UNDEFINE_DATA_TYPE", "The data type is not known."},
    {"KTERR_UNDEFINE_FILE_SUFFIX", "The file's name ends in no suffix of a known data type."},
    {"KTERR_UNDEFINE_COMMENT", "The catalogue entry has no comment."},
    {"KTERR_UNDEFINE_HELP_FILE", "The catalogue entry has no help file."},
    {"KTERR_NOT_SUPPORTED", "This data is not supported."},
    {"KTERR_UNKNOWN_ERROR", "An unknown error occurred."},
    {"KTERR_NO_DATE", "The application file has no date."},
    {"KTERR_NO_DATA_NAMES", "The application file names no data."},
    {"KTERR_NO_METHODS", "The application file names no methods."},
    {"KTERR_NO_ACTIVES", "The application file says of no method whether it is on."},
    {"KTERR_CANT_REREAD", "The data cannot be read again."},
    {"KTERR_EXEC_ERROR", "The program cannot be run."},
    {"KTERR_UCD_NUM_STEPS", "The unstructured cell data's number of time steps is not valid."},
    {"KTERR_UCD_CYCLE_TYPE", "The unstructured cell data's cycle type is not valid."},
    {"KTERR_UCD_NO_DATA", "The unstructured cell data file holds no data."},
    {"KTERR_KGF_NO_HEADER_MATCH", "The file does not begin with a KGF header."},
    {"KTERR_KGF_NO_VERSION_MATCH", "The KGF file's version is not supported."},
    {"KTERR_FLD_WRITE_NO_DIR_STR", "The folder to write the field file in does not exist."},
    {"KTERR_FLD_HEADER_DOWNSIZEN_OUTOFRANGE_STR",
     "A downsize factor in the field file's header is out of range."},
    {"KTERR_FLD_HEADER_MULTI_DO_ENDDO_STR", "The field file's header has a DO inside a DO."},
    {"KTERR_FLD_HEADER_ENDDO_NODO_STR", "The field file's header has an ENDDO without a DO."},
    {"KTERR_FLD_HEADER_NO_ENDDO_STR", "The field file's header has a DO without an ENDDO."},
    {"KTERR_FLD_HEADER_CROP_NO_NDIM_STR", "The field file's header crops before it gives ndim."},
    {"KTERR_FLD_HEADER_CROP_SHORT_NDIM_STR",
     "The field file's header gives fewer crop values than ndim."},
    {"KTERR_FLD_HEADER_DOWNSIZE_NO_NDIM_STR",
     "The field file's header downsizes before it gives ndim."},
    {"KTERR_FLD_HEADER_DOWNSIZE_SHORT_NDIM_STR",
     "The field file's header gives fewer downsize factors than ndim."},
    {"KTERR_FLD_HEADER_NULL_NO_VECLEN_STR",
     "The field file's header gives null values before veclen."},
    {"KTERR_FLD_HEADER_NULL_SHORT_VECLEN_STR",
     "The field file's header gives fewer null values than veclen."},
    {"KTERR_FLD_HEADER_EXT_NO_NSPACE_STR",
     "The field file's header gives min_ext or max_ext before nspace."},
    {"KTERR_FLD_HEADER_EXT_SHORT_NSPACE_STR",
     "The field file's header gives fewer min_ext or max_ext values than nspace."},
    {"KTERR_FLD_HEADER_VAL_NO_VECLEN_STR",
     "The field file's header gives min_val or max_val before veclen."},
    {"KTERR_FLD_HEADER_VAL_SHORT_VECLEN_STR",
     "The field file's header gives fewer min_val or max_val values than veclen."},
    {"KTERR_FLD_HEADER_LABEL_NO_VECLEN_STR", "The field file's header gives labels before veclen."},
    {"KTERR_FLD_HEADER_DIM_NO_NDIM_STR", "The field file's header gives dimensions before ndim."},
    {"KTERR_FLD_HEADER_NDIM_OUTOFRANGE_STR", "The field file's ndim is out of range."},
    {"KTERR_FLD_HEADER_NO_ZIV_STR", "The file does not begin with a field file's first line."},
    {"KTERR_FLD_HEADER_NDIM_INVALID_STR", "The field file's ndim is not valid."},
    {"KTERR_FLD_HEADER_VECLEN_INVALID_STR", "The field file's veclen is not valid."},
    {"KTERR_FLD_HEADER_NSPACE_INVALID_STR", "The field file's nspace is not valid."},
    {"KTERR_FLD_HEADER_TYPE_INVALID_STR", "The field file's data type is not valid."},
    {"KTERR_FLD_HEADER_DIMS_INVALID_STR", "The field file's dimensions are not valid."},
    {"KTERR_FLD_FILE_TIMEDATA_STR", "The field file's time-dependent data is not valid."},
    {"KTERR_FLD_FILE_TIMEDATA_SHORT_STR", "The field file's time-dependent data is incomplete."},
    {"KTERR_FLD_FILE_TIMEDATA_TYPE_STR",
     "The field file's time-dependent data names an unknown type."},
    {"KTERR_FLD_READ_NODEDATA_ERROR_STR", "The field file's node data cannot be read."},
    {"KTERR_FLD_READ_POINTS_ERROR_STR", "The field file's coordinates cannot be read."},
    {"KTERR_FLD_INVALID_XDR_DATA_STR", "The field file's XDR data is not valid."},
    {"KTERR_FLD_HEADER_ERROR_STR", "The field file's header is not valid."},
    {"KTERR_FLD_HEADER_FIELD_INVALID_STR",
     "The field file's field kind (uniform, rectilinear, irregular) is not valid."},
    {"KTERR_FLD_HEADER_NNODES_ZERO_STR", "The field file has no nodes."},
    {"KTERR_FLD_HEADER_LABELS_VECLEN_NOT_MUCH_STR",
     "The field file's number of labels is not veclen."},
    {"KTERR_FLD_HEADER_UNITS_VECLEN_NOT_MUCH_STR",
     "The field file's number of units is not veclen."},
    {"KTERR_FLD_GET_NODE_ARRAY_FAILED_STR", "There is no room in memory for the node data."},
    {"KTERR_FLD_GET_COORD_ARRAY_FAILED_STR", "There is no room in memory for the coordinates."},
    {"KTERR_FLD_HEADER_NO_COORD1_FILE_TYPE_STR",
     "The field file's header gives no file type for coordinate 1."},
    {"KTERR_FLD_HEADER_NO_COORD1_FILENAME_STR",
     "The field file's header gives no file name for coordinate 1."},
    {"KTERR_FLD_HEADER_NO_COORD2_FILE_TYPE_STR",
     "The field file's header gives no file type for coordinate 2."},
    {"KTERR_FLD_HEADER_NO_COORD2_FILENAME_STR",
     "The field file's header gives no file name for coordinate 2."},
    {"KTERR_FLD_HEADER_NO_COORD3_FILE_TYPE_STR",
     "The field file's header gives no file type for coordinate 3."},
    {"KTERR_FLD_HEADER_NO_COORD3_FILENAME_STR",
     "The field file's header gives no file name for coordinate 3."},
    {"KTERR_FLD_HEADER_NO_EOT_STR", "A time step of the field file's header has no EOT."},
    {"KTERR_FLD_HEADER_NO_NSTEP_STR", "The field file's header has time steps but no nstep."},
    {"KTERR_FLD_HEADER_NOENDDO_NODO_STR",
     "The field file's header has time steps without DO and ENDDO."},
    {"KTERR_FLD_HEADER_CROP_NE_NDIM_STR",
     "The field file's header gives another number of crop values than ndim."},
    {"KTERR_FLD_HEADER_DOWNSIZE_NE_NDIM_STR",
     "The field file's header gives another number of downsize factors than ndim."},
    {"KTERR_FLD_HEADER_VAL_NE_VECLEN_STR",
     "The field file's header gives another number of min_val or max_val values than veclen."},
};

const char* find_symbol(const CodeSymbol* begin, const CodeSymbol* end, int code) {
    for (const CodeSymbol* c = begin; c != end; ++c)
        if (c->code == code) return c->symbol;
    return nullptr;
}

// A text from a file cut to kMaxQuotedText bytes (at a character's start).
std::string shortened(const std::string& text) {
    if (text.size() <= kMaxQuotedText) return text;
    size_t n = kMaxQuotedText - 3;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n) + "...";
}

// The same as the inside of a V string literal.
std::string escaped(const std::string& text) {
    const std::string quoted = OMquote_string(shortened(text).c_str());
    return quoted.substr(1, quoted.size() - 2);
}

// The field reader's values the detail texts use.
struct FieldDetailValues {
    int header_line = 0;
    int64_t done = 0, total = 0, comp = 0, item = 0;
    std::string keyword, file;
};

FieldDetailValues read_detail_values(const kt::om::Params& d) {
    FieldDetailValues v;
    v.header_line = d.get("rdfld_header_error_line", 0);
    v.done = d.get<int64_t>("rdfld_data_read_done", 0);
    v.total = d.get<int64_t>("rdfld_data_read_total", 0);
    v.comp = d.get<int64_t>("rdfld_data_read_comp", 0);
    v.item = d.get<int64_t>("rdfld_data_read_item", 0);
    v.keyword = d.get_string("rdfld_header_error_str").value_or("");
    v.file = d.get_string("rdfld_file_error_str").value_or("");
    return v;
}

// The detail text of a code inside the expression, "" for a code without a row.
std::string detail_text(int code, const FieldDetailValues& v) {
    const auto n = [](int64_t x) { return std::to_string(x); };
    switch (code) {
        case kUnknownKeyword:
            return std::string("KTERR_FLD_HEADER_UNKNOWN_KEYWORD_STR") + kBreak +
                   "KTERR_FLD_HEADER_UNKNOWN_KEYWORD_LINE_STR" + kColon + n(v.header_line) +
                   kBreak + "KTERR_FLD_HEADER_UNKNOWN_KEYWORD_WORD_STR" + kColon +
                   escaped(v.keyword);
        case kCantOpenFile:
            return std::string("KTERR_FLD_CANT_OPEN_FILE_STR") + kBreak + kBreak +
                   "KTERR_FLD_FILENAME_STR" + kColon + escaped(v.file);
        case kBinaryShort:
            return std::string("KTERR_FLD_READ_BIN_DATA_SHORT_STR") + kBreak +
                   "KTERR_FLD_READ_BIN_DATA_DONE_STR" + kColon + n(v.done) + kBreak +
                   "KTERR_FLD_READ_BIN_DATA_TOTAL_STR" + kColon + n(v.total);
        case kAsciiItem:
            return std::string("KTERR_FLD_READ_ASCII_INVALID_ITEM_STR") + kBreak +
                   "KTERR_FLD_READ_ASCII_INVALID_ITEM_COMP_STR" + kColon + n(v.comp) + kBreak +
                   "KTERR_FLD_READ_ASCII_INVALID_ITEM_NUM_STR" + kColon + n(v.item);
        case kVariableFileType:
            return std::string("KTERR_FLD_HEADER_NO_VARIABLE_FILE_TYPE_STR") + kBreak +
                   "KTERR_FLD_READ_ASCII_INVALID_ITEM_COMP_STR" + kColon + n(v.comp);
        case kVariableFileName:
            return std::string("KTERR_FLD_HEADER_NO_VARIABLE_FILENAME_STR") + kBreak +
                   "KTERR_FLD_HEADER_VARIABLE_STR" + kBlanks + n(v.comp);
        default:
            if (const char* s = KTfield_detail_symbol(code)) return s;
            return {};
    }
}

// The sentence of a detail code, or nullopt for one without a row.
std::optional<std::string> detail_sentence(int code, const FieldDetailValues& v) {
    const auto n = [](int64_t x) { return std::to_string(x); };
    switch (code) {
        case kUnknownKeyword:
            return "Line " + std::to_string(v.header_line) +
                   " of the field file's header holds the unknown keyword \"" +
                   shortened(v.keyword) + "\".";
        case kCantOpenFile:
            return "The file \"" + shortened(v.file) + "\" cannot be opened.";
        case kBinaryShort:
            return "The field file's binary data ends early: " + n(v.done) + " of " + n(v.total) +
                   " values were read.";
        case kAsciiItem:
            return "Item " + n(v.item) + " of component " + n(v.comp) +
                   " in the field file is not a number.";
        case kVariableFileType:
            return "The field file's header gives no file type for variable " + n(v.comp) + ".";
        case kVariableFileName:
            return "The field file's header gives no file name for variable " + n(v.comp) + ".";
        default:
            if (const char* s = KTerror_sentence(KTfield_detail_symbol(code))) return s;
            return std::nullopt;
    }
}

// The reader's detail codes, or nothing when their count and array disagree.
std::vector<int> detail_codes(const kt::om::Params& d) {
    const int count = d.get("rdfld_error_numbers_size", 0);
    if (count < 1) return {};
    ArrBlock<const int> codes = d.get_array<int>("rdfld_error_numbers");
    if (codes.size() != count) return {};
    return std::vector<int>(codes.begin(), codes.end());
}

kt::om::Params detail_params(OMobj_id obj) {
    return kt::om::Params(OMfind_subobj(obj, OMstr_to_name("error_rdfld_params"), 1));
}

}  // namespace

const char* KTerror_symbol(int code) {
    return find_symbol(std::begin(kCodes), std::end(kCodes), code);
}

const char* KTfield_detail_symbol(int code) {
    return find_symbol(std::begin(kFieldDetails), std::end(kFieldDetails), code);
}

const char* KTerror_sentence(const char* symbol) {
    if (!symbol) return nullptr;
    for (const SymbolSentence& s : kSentences)
        if (std::strcmp(s.symbol, symbol) == 0) return s.sentence;
    return nullptr;
}

std::string KTShowErrorMsgFieldDetail(OMobj_id obj) {
    const kt::om::Params d = detail_params(obj);
    if (OMis_null_obj(d.id()) || d.get("rdfld_error_numbers_size", 0) < 1) return {};
    const std::vector<int> codes = detail_codes(d);
    if (codes.empty()) return {};
    const FieldDetailValues v = read_detail_values(d);
    std::string block;
    int lines = 0;
    for (int code : codes) {
        ++lines;
        if (code == kUnknownKeyword || code == kCantOpenFile || code == kBinaryShort) lines += 2;
        const std::string text = detail_text(code, v);
        if (text.empty()) continue;
        block += kt_app::format("%6d:", code) + kJoin + text + kLineSeparator;
    }
    const kt::om::Params p(obj);
    p.set("nlines", p.get("nlines", 0) + lines);
    return block;
}

int KTShowErrorMsgInst(OMobj_id obj, int, int) {
    kt::om::Params(obj).set("show_error", 0);
    return 1;
}

int KTShowErrorMsgUpdate(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (p.get("clear", 0) == 1) {
        OMset_array_size(p.find("error_codes"), 0);
        p.set_watched("clear", 0);
        OMparse_buffer(obj, "error_codes =>;", 0);
        return 1;
    }
    const std::optional<int> code = p.get<int>("error_code");
    if (!code) return 1;
    std::vector<int> list;
    {
        ArrBlock<const int> old = p.get_array<int>("error_codes");
        list.assign(old.begin(), old.end());
    }
    int adjust = 0;
    if (*code == kFieldDetail) {
        // Only the newest reader detail is shown: the older ones' details are gone.
        for (int& e : list)
            if (e == kFieldDetail) {
                e = 0;
                --adjust;
            }
    }
    list.push_back(*code);
    p.set_array("error_codes", list.data(), static_cast<int64_t>(list.size()));
    p.set("nlines", adjust);

    std::string text = "error_msg => \"";
    for (size_t i = 0; i < list.size(); ++i) {
        const bool last = i + 1 == list.size();
        bool contributed = false;
        if (const char* symbol = KTerror_symbol(list[i])) {
            text += kt_app::format("%6d:", list[i]) + kJoin + symbol;
            contributed = true;
        } else if (list[i] == kFieldDetail) {
            p.set("nlines", adjust);
            const std::string block = KTShowErrorMsgFieldDetail(obj);
            if (!block.empty()) {
                text += kJoin + block;
                contributed = true;
            }
        }
        if (contributed)
            text += last ? "\"" : kLineSeparator;
        else if (last)
            text += "\"";
    }
    text += ";\n";
    p.set("nlines", p.get("nlines", 0) + static_cast<int>(list.size()));
    OMparse_buffer(obj, text.c_str(), 0);
    p.set_watched("clear", 0);
    if (*code != 0) p.set("show_error", 1);
    return 1;
}

std::vector<std::string> KTerror_sentences(OMobj_id obj) {
    const kt::om::Params p(obj);
    ArrBlock<const int> codes = p.get_array<int>("error_codes");
    if (codes.size() < 1) return {};
    const int code = codes.begin()[codes.size() - 1];
    if (code == 0) return {};
    std::vector<std::string> out;
    if (code == kFieldDetail) {
        const kt::om::Params d = detail_params(obj);
        const FieldDetailValues v = read_detail_values(d);
        for (int detail : detail_codes(d))
            if (std::optional<std::string> s = detail_sentence(detail, v)) out.push_back(*s);
        if (out.empty()) out.push_back(KTerror_sentence("KTERR_FIELD_READ"));
        return out;
    }
    if (const char* s = KTerror_sentence(KTerror_symbol(code)))
        out.push_back(s);
    else
        out.push_back("An error occurred (code " + std::to_string(code) + ").");
    return out;
}

int KTShowErrorMsgShow(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (p.get("show_error", 0) != 1) return 1;
    std::vector<std::string> sentences = KTerror_sentences(obj);
    // The sentences say what went wrong; the file or object they are about is named with each,
    // and holds for this code only.
    const std::string subject = p.get_string("error_subject").value_or("");
    const std::string reason = p.get_string("error_reason").value_or("");
    if (!subject.empty()) {
        for (std::string& s : sentences) s = "\"" + shortened(subject) + "\": " + s;
        // The code's own sentence is general; the reason given with it says what happened.
        if (!reason.empty()) {
            if (sentences.empty()) sentences.emplace_back();
            sentences.back() = "\"" + shortened(subject) + "\" " + reason;
        }
        p.set("error_subject", std::string());
    }
    if (!reason.empty()) p.set("error_reason", std::string());
    if (!sentences.empty()) {
        if (kt::os::hasMessageWindow()) {
            kt::os::DialogRequest r;
            r.icon = kt::os::DialogIcon::Error;
            r.caption = "Keltrova";
            for (const std::string& s : sentences) r.text += (r.text.empty() ? "" : "\n") + s;
            kt::os::ask(r);
        } else {
            for (const std::string& s : sentences) ERRverror("", ERR_ERROR, "%s", s.c_str());
        }
    }
    p.set_watched("show_error", 0);
    return 1;
}
