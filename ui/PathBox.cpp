#include "ui/PathBox.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <memory>

namespace ui {

PathBox::PathBox(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::returnPressed, this, &PathBox::committed);
}

void PathBox::Commit(const QString& path) {
  setText(path);
  emit committed();
}

void PathBox::keyPressEvent(QKeyEvent* event) {
  const bool paste = event->matches(QKeySequence::Paste) && !isReadOnly();
  QLineEdit::keyPressEvent(event);
  if (paste) emit committed();
}

void PathBox::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  // The box's own paste runs first; the commit follows it.
  if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
    connect(paste, &QAction::triggered, this, &PathBox::committed);
  }
  menu->exec(event->globalPos());
}

void PathBox::mouseReleaseEvent(QMouseEvent* event) {
  const QString before = text();
  QLineEdit::mouseReleaseEvent(event);
  // The selection pasted with the middle button, where the desktop has one.
  if (event->button() == Qt::MiddleButton && text() != before) emit committed();
}

}  // namespace ui
