/*
 * Shows the sheets' names as a row of tabs drawn with the style's tab pieces but laid out here:
 * from first_, the first tab shown, as many as fit in room(), with two auto-repeating arrow
 * buttons at the right end that move first_ by one while not all tabs fit. Tab widths are measured
 * when first needed and cached in widths_, where 0 means not yet measured; setTabs and font or
 * style changes reset them. relayout must run whenever first_ or the width changes, since it sets
 * scrolling_, on which room() and so lastFitting() depend. Choosing a tab by click, arrow key or
 * setCurrentIndex scrolls it into view and emits currentChanged only when the choice changes.
 */
#include "app/SheetTabBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace sabrel::app {

SheetTabBar::SheetTabBar(QWidget* parent)
    : QWidget(parent), back_(new QToolButton(this)), forward_(new QToolButton(this)) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QToolButton* button : {back_, forward_}) {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
    }
    back_->setArrowType(Qt::LeftArrow);
    forward_->setArrowType(Qt::RightArrow);
    // scrollTo clamps the index, so a repeated click past either end stays at the end.
    connect(back_, &QToolButton::clicked, this, [this] { scrollTo(first_ - 1); });
    connect(forward_, &QToolButton::clicked, this, [this] { scrollTo(first_ + 1); });
}

void SheetTabBar::setTabs(QStringList names, int current) {
    names_ = std::move(names);
    // All widths start at 0, so each is measured again for the new names.
    widths_.assign(std::size_t(names_.size()), 0);
    // An index outside the new list leaves no tab chosen.
    current_ = current >= 0 && current < count() ? current : -1;
    first_ = 0;
    relayout();
    if (current_ >= 0)
        setCurrentIndex(current_); // scrolls it into view; no signal, as it is already chosen
    updateGeometry();
}

void SheetTabBar::setCurrentIndex(int index) {
    if (index < 0 || index >= count())
        return;
    const bool changed = index != current_;
    current_ = index;
    // A tab before the shown ones becomes the first shown; one after them becomes the last shown.
    if (index < first_)
        scrollTo(index);
    else if (index > lastFitting(first_)) {
        // The first tab from which the chosen one is the last that fits, found walking back from it.
        int first = index;
        // Example: room 300, widths 100, 120, 90, index 2: 90 + 120 = 210 fits, so first becomes
        // 1; adding 100 gives 310, which does not, so tabs 1 and 2 show.
        for (int width = tabWidth(index); first > 0 && width + tabWidth(first - 1) <= room(); --first)
            width += tabWidth(first - 1);
        scrollTo(first);
    }
    update();
    if (changed)
        emit currentChanged(index);
}

QRect SheetTabBar::tabRect(int index) const {
    // Tabs scrolled off either side get an empty rectangle.
    if (index < first_ || index >= count() || index > lastFitting(first_))
        return {};
    int x = 0;
    for (int i = first_; i < index; ++i)
        x += tabWidth(i);
    return {x, 0, tabWidth(index), height()};
}

void SheetTabBar::initOption(QStyleOptionTab& option, int index) const {
    option.initFrom(this);
    // initFrom copies the widget's own focus and hover; placeOption gives focus back to the chosen
    // tab alone.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.shape = QTabBar::RoundedSouth;
    option.documentMode = true;
    // A sheet name is shown as it is: '&' marks no shortcut here.
    option.text = QString(names_[index]).replace(u'&', QStringLiteral("&&"));
}

void SheetTabBar::placeOption(QStyleOptionTab& option, int index, int last, int x) const {
    initOption(option, index);
    option.rect = QRect(x, 0, tabWidth(index), height());
    if (index == current_) {
        option.state |= QStyle::State_Selected;
        if (hasFocus())
            option.state |= QStyle::State_HasFocus;
    }
    const bool atStart = index == first_;
    const bool atEnd = index == last;
    option.position = atStart && atEnd ? QStyleOptionTab::OnlyOneTab
                      : atStart        ? QStyleOptionTab::Beginning
                      : atEnd          ? QStyleOptionTab::End
                                       : QStyleOptionTab::Middle;
    // Lets the style draw the neighbours' edges against the chosen tab.
    option.selectedPosition = index + 1 == current_   ? QStyleOptionTab::NextIsSelected
                              : index - 1 == current_ ? QStyleOptionTab::PreviousIsSelected
                                                      : QStyleOptionTab::NotAdjacent;
}

int SheetTabBar::tabWidth(int index) const {
    int& width = widths_[std::size_t(index)];
    if (width == 0) {
        QStyleOptionTab option;
        initOption(option, index);
        // With the '&' doubled, measuring with mnemonics shows "&&" as the single character that
        // is drawn.
        const QSize text = option.fontMetrics.size(Qt::TextShowMnemonic, option.text);
        const QSize contents(text.width() + style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this),
                             text.height() + style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this));
        // At least 1, so a measured width is never mistaken for the unmeasured 0.
        width = std::max(1, style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this).width());
    }
    return width;
}

int SheetTabBar::tabHeight() const {
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = QTabBar::RoundedSouth;
    option.documentMode = true;
    const QSize contents(0, fontMetrics().height() +
                                style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this));
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this).height();
}

int SheetTabBar::room() const {
    // With the buttons shown, their widths come off the room, which never goes below 0.
    return scrolling_ ? std::max(0, width() - back_->width() - forward_->width()) : width();
}

int SheetTabBar::lastFitting(int first) const {
    int last = first;
    // Example: room 250, widths 100 each from first 0: sums 100, 200, 300; 300 breaks at last 2,
    // so tab 1 is the last that fits.
    for (int width = 0; last < count(); ++last) {
        width += tabWidth(last);
        if (width > room())
            break;
    }
    // At least one tab shows, however narrow the room.
    return std::max(first, last - 1);
}

void SheetTabBar::scrollTo(int first) {
    // With no tabs the first shown is 0.
    first_ = std::clamp(first, 0, std::max(0, count() - 1));
    relayout();
    update();
}

void SheetTabBar::relayout() {
    // The buttons show once the tabs do not all fit; then they take room of their own.
    scrolling_ = false;
    // scrolling_ is cleared first so the fit is judged against the whole width; once it is set,
    // lastFitting below counts only the room left beside the buttons.
    scrolling_ = first_ > 0 || (count() > 0 && lastFitting(first_) < count() - 1);
    const int side = height();
    // Square buttons as tall as the bar, back to the left of forward, placed even while hidden.
    back_->setGeometry(width() - 2 * side, 0, side, side);
    forward_->setGeometry(width() - side, 0, side, side);
    back_->setVisible(scrolling_);
    forward_->setVisible(scrolling_);
    back_->setEnabled(first_ > 0);
    forward_->setEnabled(count() > 0 && lastFitting(first_) < count() - 1);
}

QSize SheetTabBar::sizeHint() const {
    // The first tabs, as far as they fit in a usual window; the bar takes the width its layout gives it.
    int width = 0;
    // Adding stops once 600 is reached: tabs of 250 give a hint of 750.
    for (int i = 0; i < count() && width < 600; ++i)
        width += tabWidth(i);
    return {width, tabHeight()};
}

QSize SheetTabBar::minimumSizeHint() const {
    return {2 * tabHeight(), tabHeight()};
}

void SheetTabBar::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    if (count() == 0)
        return;
    const int last = lastFitting(first_);
    QStyleOptionTab chosen;
    int x = 0;
    // x runs along the shown tabs; the chosen tab's option is kept to be drawn after the loop.
    for (int i = first_; i <= last; ++i) {
        QStyleOptionTab option;
        placeOption(option, i, last, x);
        x += option.rect.width();
        if (i == current_)
            chosen = option;
        else
            painter.drawControl(QStyle::CE_TabBarTab, option);
    }
    // The chosen tab last, over its neighbours, as tab bars draw it.
    if (current_ >= first_ && current_ <= last)
        painter.drawControl(QStyle::CE_TabBarTab, chosen);
}

void SheetTabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const int last = lastFitting(first_);
    int x = 0;
    // A press right of the last shown tab chooses nothing.
    for (int i = first_; i <= last && i < count(); ++i) {
        x += tabWidth(i);
        if (event->position().x() < x) {
            setCurrentIndex(i);
            return;
        }
    }
}

void SheetTabBar::wheelEvent(QWheelEvent* event) {
    // The vertical wheel is used, the horizontal one when it is 0; each event moves one tab, and a
    // positive delta scrolls back.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta != 0)
        scrollTo(first_ + (delta > 0 ? -1 : 1));
    event->accept();
}

void SheetTabBar::keyPressEvent(QKeyEvent* event) {
    // At the first or last tab, and for other keys, the key goes to QWidget.
    if (event->key() == Qt::Key_Left && current_ > 0)
        setCurrentIndex(current_ - 1);
    else if (event->key() == Qt::Key_Right && current_ + 1 < count())
        setCurrentIndex(current_ + 1);
    else
        QWidget::keyPressEvent(event);
}

void SheetTabBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width changes the room, and so whether the buttons show and which tabs fit.
    relayout();
}

void SheetTabBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Cached widths depend on the font and style, so they are all measured again.
        std::fill(widths_.begin(), widths_.end(), 0);
        relayout();
        updateGeometry();
    }
}

} // namespace sabrel::app
