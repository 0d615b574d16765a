#include "platform/settings/FormStorage.h"

#include "platform/text/TextUtil.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWidget>

#include <QHash>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace sabrel::settings {

namespace {

// Placement values Qt has no counterpart for (see the header).
constexpr int kFlags = 0;
const QString kMinMaxPos = QStringLiteral("-1,-1,-1,-1");

// Windows show commands, as stored under "ShowCmd".
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;

// Nothing this program stores comes near this many memo lines; a larger "Count" is not applied.
constexpr int kMaxMemoLines = 100000;

// A decimal integer: an optional sign and at least one digit, nothing else.
std::optional<int> parseInteger(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

// "left,top,right,bottom" with exclusive right and bottom; nothing when the text is not four integers or
// the rectangle is empty.
std::optional<QRect> parseRect(const QString& text) {
    const QStringList fields = text.split(u',');
    if (fields.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        const auto n = parseInteger(text::utf8Trim(fields[i]));
        if (!n)
            return std::nullopt;
        v[i] = *n;
    }
    const qint64 width = qint64(v[2]) - v[0];
    const qint64 height = qint64(v[3]) - v[1];
    if (width <= 0 || height <= 0 || width > QWIDGETSIZE_MAX || height > QWIDGETSIZE_MAX)
        return std::nullopt;
    return QRect(v[0], v[1], int(width), int(height));
}

QString formatRect(const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.x() + r.width()).arg(r.y() + r.height());
}

QString sizeSuffix(const QSize& size) {
    return QStringLiteral("(%1x%2)").arg(size.width()).arg(size.height());
}

// A memo's lines as a list of strings: no lines when empty, and a final line break ends the last line
// rather than starting another.
QStringList memoLines(const QPlainTextEdit& memo) {
    QString text = memo.toPlainText();
    if (text.isEmpty())
        return {};
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

QString propertyKey(const QWidget& widget, QStringView property) {
    return widget.objectName() + u'_' + property.toString();
}

ScreenInfo windowScreen(const QWidget& window) {
    QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    ScreenInfo info{screen->size(), qRound(screen->logicalDotsPerInch()), {}};
    for (const QScreen* each : QGuiApplication::screens())
        info.availableAreas.append(each->availableGeometry());
    return info;
}

bool meetsAnyScreen(const QRect& rect, const ScreenInfo& screen) {
    const QList<QRect> areas = screen.availableAreas.isEmpty()
                                   ? QList<QRect>{QRect(QPoint(0, 0), screen.size)}
                                   : screen.availableAreas;
    return std::any_of(areas.begin(), areas.end(), [&](const QRect& area) { return area.intersects(rect); });
}

} // namespace

FormStorage::FormStorage(IniFile& file, QWidget& window)
    : file_(file), window_(window), screenInfo_([w = &window] { return windowScreen(*w); }) {}

void FormStorage::addText(QLineEdit& edit) {
    properties_.push_back({Kind::Text, &edit});
}

void FormStorage::addItemIndex(QComboBox& combo) {
    properties_.push_back({Kind::ItemIndex, &combo});
}

void FormStorage::addLines(QPlainTextEdit& memo) {
    properties_.push_back({Kind::Lines, &memo});
}

void FormStorage::setScreenInfo(std::function<ScreenInfo()> screenInfo) {
    screenInfo_ = std::move(screenInfo);
}

QString FormStorage::section() const {
    return window_.objectName();
}

int FormStorage::readInteger(const QString& key, int fallback) const {
    const auto text = file_.value(section(), key);
    if (!text)
        return fallback;
    const auto value = parseInteger(*text);
    if (!value)
        throw SettingsError(QStringLiteral("'%1' is not a valid integer value").arg(*text).toStdString());
    return *value;
}

void FormStorage::restore() {
    if (restoreRan_)
        return;
    restoreRan_ = true;
    if (readInteger(QStringLiteral("FormVersion"), 0) >= 0) {
        restorePlacement();
        for (const Property& property : properties_)
            restoreProperty(property);
    }
    restored_ = true;
    saved_ = false;
}

void FormStorage::restorePlacement() {
    const QString sec = section();
    const ScreenInfo screen = screenInfo_();
    const QString suffix = sizeSuffix(screen.size);
    const auto sized = [&](const QString& key) {
        auto text = file_.value(sec, key + suffix);
        return text ? text : file_.value(sec, key);
    };

    readInteger(QStringLiteral("Flags"), kFlags);
    const auto minMaxPos = sized(QStringLiteral("MinMaxPos"));
    const auto normPos = sized(QStringLiteral("NormPos"));
    if (minMaxPos || normPos) {
        const int pixelsPerInch = readInteger(QStringLiteral("PixelsPerInch"), screen.pixelsPerInch);
        if (pixelsPerInch == screen.pixelsPerInch && normPos) {
            // A placement from a screen that is gone (a second monitor) would put the window where nobody
            // can see it.
            if (const auto rect = parseRect(*normPos); rect && meetsAnyScreen(*rect, screen))
                window_.setGeometry(*rect);
        }
    }

    // A minimized window is given the minimized state before it is shown: it opens minimized and comes
    // back to its normal placement.
    Qt::WindowStates state =
        window_.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    // Every Windows show command that leaves a window minimized (show minimized, minimize, show minimized
    // without activating) minimizes it; any command other than those and maximize shows it normal.
    switch (readInteger(QStringLiteral("ShowCmd"), 0)) {
    case kShowMinimized:
    case 6:
    case 7:
        state |= Qt::WindowMinimized;
        break;
    case kShowMaximized:
        state |= Qt::WindowMaximized;
        break;
    default:
        break;
    }
    window_.setWindowState(state);
}

void FormStorage::restoreProperty(const Property& property) {
    QWidget* widget = property.widget.data();
    if (!widget)
        return;
    const QString sec = section();
    switch (property.kind) {
    case Kind::Text:
        if (const auto text = file_.value(sec, propertyKey(*widget, u"Text")))
            static_cast<QLineEdit*>(widget)->setText(*text);
        return;
    case Kind::ItemIndex: {
        auto* combo = static_cast<QComboBox*>(widget);
        const auto text = file_.value(sec, propertyKey(*widget, u"ItemIndex"));
        const auto index = text ? parseInteger(*text) : std::nullopt;
        if (index && *index >= -1 && *index < combo->count())
            combo->setCurrentIndex(*index);
        return;
    }
    case Kind::Lines: {
        auto* memo = static_cast<QPlainTextEdit*>(widget);
        const QString key = propertyKey(*widget, u"Lines");
        const auto entries = file_.readSection(sec + u'\\' + key);
        QHash<QString, QString> values; // by case-folded key; the first of a repeated key wins, as in lookups
        for (const auto& [k, v] : entries) {
            const QString folded = k.toCaseFolded();
            if (!values.contains(folded))
                values.insert(folded, v);
        }
        const QString countKey = QStringLiteral("count");
        if (values.contains(countKey)) {
            const auto count = parseInteger(values.value(countKey));
            if (!count || *count < 0 || *count > kMaxMemoLines)
                return;
            QStringList lines;
            for (int i = 0; i < *count; ++i)
                lines.append(values.value(QStringLiteral("item%1").arg(i)));
            memo->setPlainText(lines.join(u'\n'));
        } else if (const auto text = file_.value(sec, key)) {
            memo->setPlainText(*text);
        }
        return;
    }
    }
}

void FormStorage::save() {
    const QString sec = section();
    // One reading and one writing of the file, whatever the number of values: a memo of thousands of lines
    // would otherwise cost a rewrite of the whole file per line.
    file_.edit([&](IniDocument& doc) {
        doc.setValue(sec, QStringLiteral("FormVersion"), QStringLiteral("0"));
        if (!restored_)
            return;
        savePlacement(doc);
        for (const Property& property : properties_)
            saveProperty(doc, property);
    });
    if (restored_)
        saved_ = true;
}

void FormStorage::savePlacement(IniDocument& doc) {
    const QString sec = section();
    const ScreenInfo screen = screenInfo_();
    const QString suffix = sizeSuffix(screen.size);
    int showCmd = kShowNormal;
    if (window_.isMinimized())
        showCmd = kShowMinimized;
    else if (window_.isMaximized() || window_.isFullScreen())
        showCmd = kShowMaximized;
    QRect normal = window_.normalGeometry();
    if (!normal.isValid())
        normal = window_.geometry();
    const QString normPos = formatRect(normal);

    doc.setValue(sec, QStringLiteral("ShowCmd"), QString::number(showCmd));
    doc.setValue(sec, QStringLiteral("Flags"), QString::number(kFlags));
    doc.setValue(sec, QStringLiteral("PixelsPerInch"), QString::number(screen.pixelsPerInch));
    doc.setValue(sec, QStringLiteral("MinMaxPos") + suffix, kMinMaxPos);
    doc.setValue(sec, QStringLiteral("MinMaxPos"), kMinMaxPos);
    doc.setValue(sec, QStringLiteral("NormPos") + suffix, normPos);
    doc.setValue(sec, QStringLiteral("NormPos"), normPos);
}

void FormStorage::saveProperty(IniDocument& doc, const Property& property) {
    QWidget* widget = property.widget.data();
    if (!widget)
        return;
    const QString sec = section();
    switch (property.kind) {
    case Kind::Text:
        doc.setValue(sec, propertyKey(*widget, u"Text"), static_cast<QLineEdit*>(widget)->text());
        return;
    case Kind::ItemIndex:
        doc.setValue(sec, propertyKey(*widget, u"ItemIndex"),
                     QString::number(static_cast<QComboBox*>(widget)->currentIndex()));
        return;
    case Kind::Lines: {
        const QString memoSection = sec + u'\\' + propertyKey(*widget, u"Lines");
        const QStringList lines = memoLines(*static_cast<QPlainTextEdit*>(widget));
        for (qsizetype i = 0; i < lines.size(); ++i)
            doc.setValue(memoSection, QStringLiteral("Item%1").arg(i), lines[i]);
        doc.setValue(memoSection, QStringLiteral("Count"), QString::number(lines.size()));
        // Lines that an earlier, longer memo left behind.
        doc.removeKeys(memoSection, [&](const QString& key) {
            if (!key.startsWith(u"Item", Qt::CaseInsensitive))
                return false;
            const QStringView digits = QStringView(key).sliced(4);
            const bool allDigits =
                !digits.isEmpty() &&
                std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
            if (!allDigits)
                return false;
            const auto index = parseInteger(digits); // too large for an int: stale all the same
            return !index || *index >= lines.size();
        });
        return;
    }
    }
}

} // namespace sabrel::settings
