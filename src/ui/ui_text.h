// Text fields: the string "text" in an edit control of one line or, with "multiLine", several,
// written back on Enter or Tab and when the field loses the focus, as "updateMode" allows. The
// object separates lines with a line feed; the edit control works with carriage return and line
// feed pairs (kt::ui::text_to_edit and text_from_edit convert). "rows" and "columns" size the
// field by its font and write the size back into "height" and "width".
#pragma once

#include <QString>

#include <string>

#include "platform/om/om.h"
#include "src/ui/ui_field.h"

class UItext : public UIfield {
  public:
    // The object's text as the edit control shows it, and back.
    static QString toEdit(const std::string& text);
    static std::string fromEdit(const QString& shown);

    void commit(int reason) override;
    int onCreate() override;
};

int UItextUpdate(OMobj_id obj, int mask, int seq);
int UItextCreate(OMobj_id obj);
void UItextRefresh(UItext* text, OMobj_id obj);
