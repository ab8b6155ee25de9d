// The save dialog's window: Qt's own file dialog (not the desktop's) with an option area below
// it for the chosen output type: the image panel (sub-format, quality factor, colour depths,
// size "Default" or "User" with width and height), the Vector PostScript panel (colour mode,
// background, orientation, paper size with width and height in millimetres for an EPS picture,
// colour subdivision, colour tolerance, depth sort) and the VRML panel (version, indentation).
//
// Its types come from the command block "KTsaveDialog_Command" of this process, copied when the
// window is made; it adds Vector PostScript and, for camera type 3, VRML. Picking a type puts
// that type's suffix on the file name and shows its panel; the millimetre and quality fields are
// checked as they are typed. Save checks the folder, the name's extension (a name without one
// takes the type's suffix; another type's suffix chooses that type; an extension no type has is
// refused with a message) and the options, asks before replacing a file when that was asked
// for, and closes with the result texts. The process's current folder is never changed.
#pragma once

#include <QFileDialog>
#include <QPointer>

#include <string>
#include <vector>

#include "src/ui/ui_save_dialog_model.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QWidget;

// The POSIX name of this process's command block and count block (private to the user, through
// the shared-memory names, and to the process).
std::string KTsaveDialogBlockName(const char* base);
inline constexpr const char* kKTsaveDialogCommand = "KTsaveDialog_Command";
inline constexpr const char* kKTsaveDialogRefCount = "KTsaveDialog_RefCount";

class CKTsaveDialog : public QFileDialog {
  public:
    // title: empty for the standard caption; fileName: the proposed name; selected: the type
    // index handed in; confirm: ask before replacing a file.
    CKTsaveDialog(const std::string& title, const std::string& fileName, int selected,
                  int cameraType, bool confirm, QWidget* parent, bool frontEnd);

    // What the runner hands in before the run.
    void setImageValues(int sizeChoice, int width, int height, int renderer, bool sizeActive);
    // The folder the dialog starts in (the current folder when empty).
    void setStartFolder(const std::string& folder);

    // After OK: the result texts.
    const kt_savedlg::ResultTexts& results() const { return results_; }
    // The folder of the chosen file.
    std::string chosenFolder() const;

    bool japanese() const { return japanese_; }
    const std::vector<kt_savedlg::SaveType>& types() const { return types_; }
    int currentType() const { return current_; }
    bool hasBlock() const { return haveBlock_; }

    // The file-name field, the option panels and their controls, by what they hold (tests).
    QLineEdit* fileNameField() const;
    QWidget* imagePanel() const { return imagePanel_; }
    QWidget* vpsPanel() const { return vpsPanel_; }
    QWidget* vrmlPanel() const { return vrmlPanel_; }
    QComboBox* paperSize() const { return paper_; }
    QLineEdit* widthMM() const { return widthMM_; }
    QLineEdit* heightMM() const { return heightMM_; }
    QLineEdit* quality() const { return quality_; }
    QComboBox* imageSize() const { return size_; }
    QLineEdit* imageWidth() const { return width_; }
    QLineEdit* imageHeight() const { return height_; }
    QComboBox* vrmlVersion() const { return version_; }
    QLineEdit* colorTolerance() const { return colorTol_; }

    // Picks type n in the type list, as the user does.
    void chooseType(int n);

  protected:
    void accept() override;
    void showEvent(QShowEvent* event) override;

  private:
    void buildOptionArea();
    void typeChanged(int n);
    void setUpImagePanel();
    void setUpVpsPanel();
    void setUpVrmlPanel();
    void hideAllPanels();
    void applyQualityRule();
    void applyDepthRule();
    void sizeRule();
    void paperRule();
    void checkTyped(QLineEdit* edit, const char* fallback);
    void message(const std::string& text) const;
    // Fills results_ from the path and the controls → false (after a message) when an option is
    // not a number.
    bool collect(const std::string& path, int type);

    std::vector<kt_savedlg::SaveType> types_;
    bool japanese_ = false;
    bool haveBlock_ = false;
    bool frontEnd_ = false;
    bool confirm_ = true;
    int current_ = 0;
    int sizeChoice_ = 0;
    int width_in_ = 0;
    int height_in_ = 0;
    int renderer_in_ = 0;
    bool sizeActive_ = true;
    int qualityPos_ = 75;
    bool resetting_ = false;
    kt_savedlg::ResultTexts results_;

    QGroupBox* options_ = nullptr;
    QWidget* imagePanel_ = nullptr;
    QWidget* vpsPanel_ = nullptr;
    QWidget* vrmlPanel_ = nullptr;
    QWidget* hiddenGroup_ = nullptr;
    // image panel
    QComboBox* subFormat_ = nullptr;
    QLineEdit* quality_ = nullptr;
    QLabel* qualityLabel_ = nullptr;
    QToolButton* qualityUp_ = nullptr;
    QToolButton* qualityDown_ = nullptr;
    std::vector<QRadioButton*> depths_;
    QComboBox* size_ = nullptr;
    QLabel* widthLabel_ = nullptr;
    QLabel* heightLabel_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QComboBox* renderer_ = nullptr;
    // Vector PostScript panel
    QComboBox* colorMode_ = nullptr;
    QComboBox* background_ = nullptr;
    QComboBox* orientation_ = nullptr;
    QComboBox* paper_ = nullptr;
    QLabel* widthMMLabel_ = nullptr;
    QLabel* heightMMLabel_ = nullptr;
    QLineEdit* widthMM_ = nullptr;
    QLineEdit* heightMM_ = nullptr;
    QComboBox* colorSub_ = nullptr;
    QLineEdit* colorTol_ = nullptr;
    QComboBox* depthSort_ = nullptr;
    // VRML panel
    QComboBox* version_ = nullptr;
    QComboBox* indent_ = nullptr;
};
