#pragma once
// Keeps a top-level window's placement and a list of its controls' properties in an IniFile, in the
// section named after the window (its objectName). The window calls restore() when it is first shown,
// before its own show handling, and save() when it is about to close, and again when it is destroyed
// without a save since the restore (isSaved()).
//
// Placement keys, in the order save() writes them after "FormVersion" (always 0):
//   "ShowCmd"          1 normal, 2 minimized, 3 maximized (a full-screen window counts as maximized).
//   "Flags"            always 0. Windows keeps placement flags here; Qt has none, so nothing is read from
//                      it beyond checking that it is an integer.
//   "PixelsPerInch"    the screen's logical pixels per inch; a placement saved at another value is not used.
//   "MinMaxPos(WxH)", "MinMaxPos"
//                      always "-1,-1,-1,-1": a window that never had a minimized or maximized position of its
//                      own. Qt cannot place either, so the stored text only counts as a placement found.
//   "NormPos(WxH)", "NormPos"
//                      left,top,right,bottom of the window's normal geometry. Right and bottom are exclusive
//                      (x + width, y + height, as a Windows RECT). The rectangle is the client area without
//                      the frame, in Qt's device-independent pixels: the frame is unknown until the window
//                      is mapped, and setGeometry() takes the client area, so the value comes back exactly.
// WxH is the screen size; the key with the current screen size is read in preference to the plain one.
// A NormPos whose four fields are not all integers, whose rectangle is empty, or that meets no screen's
// available area (it was saved on a monitor that is gone) is ignored: the window keeps its centred place.
// The stored values stay in the file until the next save.
//
// Properties are stored under objectName() + "_Text" / "_ItemIndex" / "_Lines". A memo's lines go to the
// section "<window>\<memo>_Lines" as Item0, Item1, ... and Count; items beyond Count are removed.

#include "platform/settings/IniFile.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace sabrel::settings {

// A stored value that must be an integer is not one; what() is the message to show.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Screen facts the placement depends on.
struct ScreenInfo {
    QSize size;
    int pixelsPerInch = 96;
    // The available area of every screen; none given stands for one screen of `size` at the origin.
    QList<QRect> availableAreas = {};
};

class FormStorage {
public:
    FormStorage(IniFile& file, QWidget& window);

    // Stored properties, in the order they are restored and saved.
    void addText(QLineEdit& edit);
    void addItemIndex(QComboBox& combo);
    void addLines(QPlainTextEdit& memo);

    // Default: the size and logical pixels per inch of the window's screen.
    void setScreenInfo(std::function<ScreenInfo()> screenInfo);

    // Restores placement and properties; only the first call does anything. Throws SettingsError when
    // "FormVersion", "Flags", "PixelsPerInch" or "ShowCmd" holds something other than an integer: what was
    // restored before stays, no property is restored, and the window does not count as restored.
    // A stored "FormVersion" below 0 restores nothing but still counts as a restore.
    // A property whose stored value cannot be read or applied is left as it was.
    void restore();
    // Writes "FormVersion" = 0, and when the window was restored, its placement and every property: all in
    // one reading and one writing of the file.
    void save();

    bool isRestored() const { return restored_; }
    bool isSaved() const { return saved_; }

private:
    enum class Kind { Text, ItemIndex, Lines };
    struct Property {
        Kind kind;
        QPointer<QWidget> widget;
    };

    QString section() const;
    int readInteger(const QString& key, int fallback) const;
    void restorePlacement();
    void restoreProperty(const Property& property);
    void savePlacement(IniDocument& doc);
    void saveProperty(IniDocument& doc, const Property& property);

    IniFile& file_;
    QWidget& window_;
    std::vector<Property> properties_;
    std::function<ScreenInfo()> screenInfo_;
    bool restoreRan_ = false;
    bool restored_ = false;
    bool saved_ = false;
};

} // namespace sabrel::settings
