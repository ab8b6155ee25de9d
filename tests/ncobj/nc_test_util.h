// Shared pieces of the object-file tests: a clean object manager with a few classes to build
// trees from, and the netCDF library's own view of a file written.
#pragma once

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace kt_ncobj_test {

// Classes that trees are built from.
constexpr const char* kClasses = R"(
library NCT {
   group Light {
      float intensity = 1.0;
      int on = 1;
      string label = "lamp";
   };
   group Movable {
      double x = 0.0;
   };
   group Holder {
      int count = 3;
      Light lamp;
   };
};
)";

// Each test gets an object manager that was just reset and then given the NCT classes, so trees
// left by an earlier test cannot clash by name with the ones it builds.
class ObjectFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // The classes go under the templates first, because text given to make() may name them. A
        // fatal failure in SetUp keeps the test body from running without them.
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, kClasses, 0), 1);
        ASSERT_FALSE(dir.path().empty());
    }
    void TearDown() override {
        OMtest_reset();
        OMstatus_test_reset();
    }

    // An instance made from V text under the instances.
    static OMobj_id make(const std::string& v_text, const char* name) {
        // This is an EXPECT because ASSERT cannot be used in a function that returns a value.
        // After a failed parse the lookup still runs, so callers get whatever it finds. The name
        // must be one that the text declares.
        EXPECT_EQ(OMparse_buffer(OMinst_obj, v_text.c_str(), 0), 1) << v_text;
        return OMfind_str_subobj(OMinst_obj, name, 0);
    }

    // GoogleTest builds a new fixture for each test, so tests do not share this folder.
    kt_test::TempDir dir;
};

// A netCDF file as the netCDF library reads it.
class NcView {
  public:
    // A failed open does not throw. The status is kept, and a test should check ok() and print
    // why() before it uses the other readers.
    explicit NcView(const std::string& path) { status_ = nc_open(path.c_str(), NC_NOWRITE, &id_); }
    ~NcView() {
        // The id means something only after a successful open, so nothing is closed otherwise.
        if (status_ == NC_NOERR) nc_close(id_);
    }
    // The object owns the open file id. A copy would close the same id a second time.
    NcView(const NcView&) = delete;
    NcView& operator=(const NcView&) = delete;

    bool ok() const { return status_ == NC_NOERR; }
    const char* why() const { return nc_strerror(status_); }
    int format() const {
        // Stays -1 when the inquiry fails, which is no valid format number.
        int f = -1;
        nc_inq_format(id_, &f);
        return f;
    }

    // Every variable's name in the order defined.
    std::vector<std::string> variables() const {
        int n = 0;
        nc_inq_nvars(id_, &n);
        std::vector<std::string> out;
        for (int v = 0; v < n; ++v) {
            // The library's limit leaves out the terminating zero, hence the extra byte. With the
            // array zeroed, a failed inquiry adds an empty name.
            char name[NC_MAX_NAME + 1] = {};
            nc_inq_varname(id_, v, name);
            // netCDF numbers variables from 0 in the order they are defined, so a name's index in
            // the result is also its variable id.
            out.push_back(name);
        }
        return out;
    }
    bool has(const std::string& var) const { return varid(var) >= 0; }
    int varid(const std::string& var) const {
        // A name that is not found gives -1, and has() relies on real ids starting at 0.
        int v = -1;
        return nc_inq_varid(id_, var.c_str(), &v) == NC_NOERR ? v : -1;
    }
    nc_type type(const std::string& var) const {
        nc_type t = NC_NAT;
        nc_inq_vartype(id_, varid(var), &t);
        return t;
    }
    // The dimensions of a variable: name and length of each.
    std::vector<std::pair<std::string, size_t>> dims(const std::string& var) const {
        int nd = 0;
        // Sized by the library's limit on dimensions per variable, since nc_inq_vardimid writes as
        // many ids as the variable has.
        int ids[NC_MAX_VAR_DIMS];
        std::vector<std::pair<std::string, size_t>> out;
        // An unknown variable gives an empty list, the same as a scalar does. Use has() to tell
        // them apart.
        if (nc_inq_varndims(id_, varid(var), &nd) != NC_NOERR) return out;
        nc_inq_vardimid(id_, varid(var), ids);
        for (int k = 0; k < nd; ++k) {
            char name[NC_MAX_NAME + 1] = {};
            size_t len = 0;
            nc_inq_dim(id_, ids[k], name, &len);
            out.emplace_back(name, len);
        }
        return out;
    }
    // A text attribute with every byte stored (its terminating zero too); "" for NC_GLOBAL.
    std::string text_att(const std::string& var, const std::string& att) const {
        const int v = var.empty() ? NC_GLOBAL : varid(var);
        size_t len = 0;
        nc_type t = NC_NAT;
        if (nc_inq_att(id_, v, att.c_str(), &t, &len) != NC_NOERR || t != NC_CHAR) return "<none>";
        // The library adds no terminator, so the string has exactly the stored length: "lamp"
        // stored with its zero comes back as 5 characters, not 4.
        std::string out(len, '\0');
        nc_get_att_text(id_, v, att.c_str(), out.data());
        return out;
    }
    int int_att(const std::string& var, const std::string& att) const {
        // The same -999 is returned for an attribute that is missing, is not NC_INT or holds more
        // than one value, so a stored -999 could not be told from these.
        int value = -999;
        size_t len = 0;
        nc_type t = NC_NAT;
        if (nc_inq_att(id_, varid(var), att.c_str(), &t, &len) != NC_NOERR || t != NC_INT ||
            len != 1)
            return -999;
        nc_get_att_int(id_, varid(var), att.c_str(), &value);
        return value;
    }
    size_t count(const std::string& var) const {
        // Starting at 1 makes a scalar count as one value. Dimensions of 3 and 4 give 12, and any
        // dimension of length 0 gives 0.
        size_t n = 1;
        for (const auto& d : dims(var)) n *= d.second;
        return n;
    }
    std::string text(const std::string& var) const {
        // The buffer must hold the whole variable, because nc_get_var_text takes no length. The
        // terminating zeros of stored strings stay in the result.
        std::string out(count(var), '\0');
        nc_get_var_text(id_, varid(var), out.data());
        return out;
    }
    std::vector<double> doubles(const std::string& var) const {
        // The library converts from the stored numeric type, so this also reads float and integer
        // variables. Check type() where the stored type matters.
        std::vector<double> out(count(var));
        nc_get_var_double(id_, varid(var), out.data());
        return out;
    }
    std::vector<long long> longs(const std::string& var) const {
        std::vector<long long> out(count(var));
        nc_get_var_longlong(id_, varid(var), out.data());
        return out;
    }
    std::vector<unsigned char> uchars(const std::string& var) const {
        std::vector<unsigned char> out(count(var));
        nc_get_var_uchar(id_, varid(var), out.data());
        return out;
    }

  private:
    int id_ = -1;
    // An error code until the constructor stores the result of nc_open.
    int status_ = NC_EBADID;
};

}  // namespace kt_ncobj_test
