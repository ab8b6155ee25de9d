/*
 * Collects error codes in the module's error_codes array and turns the whole list into one V
 * expression for error_msg, with a line per code. Each normal update appends error_code, stores
 * the list and rebuilds the text from the symbols FEKTerror_symbol finds in kSymbols, then decides
 * whether to raise show_error. The list lives in the module, so it grows from call to call until
 * an update with clear set to 1 empties it.
 */
#include "src/fe/fe_error.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/om/params.h"
#include "platform/v/v.h"

namespace {

// symbol goes into a quoted V string as it stands, so it must hold no quote.
struct CodeSymbol {
    int code;
    const char* symbol;
};

// Sorted by code.
constexpr CodeSymbol kSymbols[] = {
    {-10911, "FEKT_ERR_QW_QWM_ERROR_COMMAND_STR"},
    {-10910, "FEKT_ERR_QW_QWM_ERROR_CODE_STR"},
    {-10303, "FEKT_ERR_QW_NO_RANK_STR"},
    {-10301, "FEKT_ERR_QW_NO_DATA_ARRAY_STR"},
    {-10212, "FEKT_ERR_QW_INVALID_QWM_SIZE_STR"},
    {-10211, "FEKT_ERR_QW_NO_SOLVER_STR"},
    {-10210, "FEKT_ERR_QW_NOT_INIT_STR"},
    {-10202, "FEKT_ERR_QW_NO_PORT_STR"},
    {-10201, "FEKT_ERR_QW_NO_FLD_SERVER_STR"},
    {-10152, "FEKT_ERR_QW_NO_FLD_BUFFER_STR"},
    {-10151, "FEKT_ERR_QW_NO_QWR_STR"},
    {-10141, "FEKT_ERR_QW_NO_QWRHIST_STR"},
    {-10108, "FEKT_ERR_QW_INVALID_CROP_INDEX_STR"},
    {-10107, "FEKT_ERR_QW_INVALID_STRIDE_STR"},
    {-10106, "FEKT_ERR_QW_INVALID_OFFSET_STR"},
    {-10105, "FEKT_ERR_QW_INVALID_RANK_STR"},
    {-10104, "FEKT_ERR_QW_NO_RECV_BUFFER_STR"},
    {-10103, "FEKT_ERR_QW_INVALID_DATA_TYPE_STR"},
    {-10102, "FEKT_ERR_QW_INVALID_SIZE_STR"},
    {-10101, "FEKT_ERR_QW_NO_ARRAY_NAME_STR"},
    {-301, "RTC_NG_DATA_STR"},
    {-300, "RTC_NG_CALCGRID_STR"},
    {-203, "RTC_NG_OUTP_ERROR_STR"},
    {-202, "RTC_NG_ZIVCALC_EXIT_STR"},
    {-201, "RTC_NG_MEMALLOC_STR"},
    {-200, "RTC_NG_EXCEED_PLIMIT_STR"},
    {-106, "RTC_NG_RDSTL_STR"},
    {-105, "RTC_NG_RDUCD_STR"},
    {-104, "RTC_NG_RDFLD_AUTO_OUT_STR"},
    {-103, "RTC_NG_RDFLD_AUTO_DIV_STR"},
    {-102, "RTC_NG_RDFLD_AUTO_FORMAT_STR"},
    {-101, "RTC_NG_RDFLD_AUTO_PAR_STR"},
    {-100, "RTC_NG_RDFLD_STR"},
    {-1, "FEKT_ERR_NO_ERR_STR"},
    {1, "FEKT_ERR_QRV_ERROR_STR"},
    {6001, "EEKT_QRV_ERR_NO_DATA_STR"},
    {7001, "EEKT_MAN_ERR_NO_CGI_STR"},
    {7002, "EEKT_MAN_ERR_READHTTP_ERROR_STR"},
    {7003, "EEKT_MAN_ERR_CGI_ERROR_PAGE_STR"},
    {8001, "EEKT_CGI_ERR_QRV_START_FAILED_STR"},
    {8009, "EEKT_CGI_ERR_QRV_RECV_NO_DATA_STR"},
    {8010, "EEKT_CGI_ERR_QRV_NO_PORT_STR"},
    {8012, "EEKT_CGI_ERR_QRV_TIMEOUT_STR"},
    {8013, "EEKT_CGI_ERR_QRV_NO_INFOFILE_STR"},
    {8014, "EEKT_CGI_ERR_QRV_INFORILE_FORM_STR"},
    {8015, "EEKT_CGI_ERR_QRV_NODENUM_STR"},
    {8016, "EEKT_CGI_ERR_QRV_NODENAME_STR"},
    {8017, "EEKT_CGI_ERR_QRV_XVFB_STR"},
    {8018, "EEKT_SERVER_ERR_QRV_INVALID_USER_STR"},
    {8019, "EEKT_SERVER_ERR_QRV_INVALID_PASSWD_STR"},
    {8020, "EEKT_SERVER_ERR_QRV_NO_RESOUCE_STR"},
    {8100, "EEKT_CGI_DUMMY_CALL_STR"},
    {8101, "EEKT_CGI_ERR_QRV_DISCONNECTED_STR"},
    {8102, "EEKT_CGI_ERR_TORVIK_DISCONNECTED_STR"},
    {8103, "EEKT_CGI_ERR_TORVIK_CERTIFICATION_STR"},
    {8104, "EEKT_CGI_ERR_XML_ERROR_STR"},
    {8105, "EEKT_CGI_ERR_QRV_RUN_ERROR_STR"},
    {8106, "EEKT_CGI_ERR_QRV_RECV_STR"},
    {8501, "EEKT_SOCK_ERR_RECV_ERROR_STR"},
    {8502, "EEKT_SOCK_ERR_SEND_ERROR_STR"},
    {8503, "EEKT_SOCK_ERR_OPEN_ERROR_STR"},
    {8504, "EEKT_SOCK_ERR_SEND_USER_INFO_ERROR_STR"},
    {8505, "EEKT_SOCK_ERR_SEND_INIT_ERROR_STR"},
    {8506, "EEKT_SOCK_ERR_RECV_INIT_ERROR_STR"},
    {8507, "EEKT_SOCK_ERR_CONNECTION_CLOSED_STR"},
    {9001, "FEKT_ERR_XML_NO_MAPPER_STR"},
    {9002, "FEKT_ERR_FE_NO_CONNECTION_STR"},
    {9003, "FEKT_ERR_FE_NO_SUPPORT_SUFFIX_STR"},
    {9004, "FEKT_ERR_FE_SOCKET_CLOSE_STR"},
    {9005, "FEKT_ERR_FE_SOCKET_CLOSE_STR"},
    {9006, "FEKT_ERR_FE_NO_METHOD_BAR_STR"},
    {9007, "FEKT_ERR_FE_NO_IMAGE_LEGEND_OBJ_STR"},
    {9008, "FEKT_ERR_FE_MEMORY_ALLOC_STR"},
    {9009, "FEKT_ERR_FE_SOCK_RECV_ERROR_STR"},
    {9010, "FEKT_ERR_FE_INFO_NPROC_NOT_MUCH_ERROR_STR"},
    {9011, "FEKT_ERR_FE_VFILE_INVALID_HEADER_STR"},
    {9012, "FEKT_ERR_FE_VFILE_CONFIG_NOT_MUCH_STR"},
    {9201, "FEKT_ERR_INFO_NO_HOST_FILE_STR"},
    {9202, "FEKT_ERR_INFO_SUPPORT_SUFFIX_STR"},
    {9203, "FEKT_ERR_INFO_NO_ZIV_HEADER_STR"},
    {9204, "FEKT_ERR_INFO_NDIM_EX_NSPACE_STR"},
    {9205, "FEKT_ERR_INFO_CONFIG_NOT_MATCH_STR"},
    {9206, "FEKT_ERR_INFO_ENDIAN_NOT_MATCH_STR"},
    {9207, "FEKT_ERR_INFO_OVERLAP_ERR_STR"},
    {9208, "FEKT_ERR_INFO_UCD_NO_DATA_ERR_STR"},
};

// Codes that keep the message window from being asked for: "no error", the server's general
// one and its dummy call.
bool keeps_window_shut(int code) { return code == -1 || code == 1 || code == 8100; }

}  // namespace

const char* FEKTerror_symbol(int code) {
    // A plain scan, so the lookup does not depend on the order; if a code were listed twice, the
    // first would win. Two codes may share a symbol, as 9004 and 9005 do, and an unlisted one such
    // as 5 gets the default.
    for (const CodeSymbol& c : kSymbols)
        if (c.code == code) return c.symbol;
    return "FEKT_ERR_DEFAULT_STR";
}

int FEKTShowErrorMsgInst(OMobj_id obj, int, int) {
    // FEKTShowErrorMsgUpdate sets show_error to 1 but not back to 0, so the starting value is
    // written here.
    kt::om::Params(obj).set("show_error", 0);
    return 1;
}

int FEKTShowErrorMsgUpdate(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (p.get<int>("clear", 0) == 1) {
        // A clear request takes the whole call: the list is emptied, error_code is not appended,
        // and clear goes back to 0 so that the next update collects again.
        OMset_array_size(p.find("error_codes"), 0);
        p.set("clear", 0);
        OMparse_buffer(obj, "error_codes =>;", 0);
        return 1;
    }
    const std::optional<int> code = p.get<int>("error_code");
    if (!code) return 1;
    std::vector<int> codes;
    {
        // The codes are copied out and the array block is destroyed at the end of this scope,
        // before set_array writes the same sub-object.
        const ArrBlock<const int> old = p.get_array<int>("error_codes");
        codes.assign(old.begin(), old.end());
    }
    // Repeats are kept: the same code reported twice gives two lines.
    codes.push_back(*code);
    // If the list cannot be stored, the message, nlines and show_error stay as they were.
    if (!p.set_array("error_codes", codes.data(), static_cast<int64_t>(codes.size()))) return 0;

    // error_msg => "  9002:" + "FEKT_ERR_FE_NO_CONNECTION_STR" + "\n" + " -202:" + ...;
    // The texts are numbers and the table's own symbols: nothing from outside reaches the V.
    std::string text = "error_msg => \"";
    for (size_t i = 0; i < codes.size(); ++i) {
        // Each pass leaves a quote open. From the second code on, the separator closes it, adds
        // the newline string and opens the next; the line after the loop closes the last.
        if (i) text += "\" + \"\n\" + \"";
        char number[16];
        // The width of 6 lines the codes up: 9002 gets two leading spaces, while -10911 fills it.
        // The longest 32-bit int takes 11 characters, so with the colon and the end mark 13 of the
        // 16 bytes are used.
        std::snprintf(number, sizeof number, "%6d:", codes[i]);
        text += number;
        text += "\" + \"";
        text += FEKTerror_symbol(codes[i]);
    }
    text += "\";\n";
    p.set("nlines", static_cast<int>(codes.size()));
    OMparse_buffer(obj, text.c_str(), 0);
    p.set("clear", 0);
    bool shut = false;
    // One such code anywhere in the list is enough: after 9002 and then -1 show_error is not set
    // to 1, nor is it by a further 9002, until the list is cleared.
    for (int c : codes) shut = shut || keeps_window_shut(c);
    if (!shut) p.set("show_error", 1);
    return 1;
}
