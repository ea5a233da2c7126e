// A path box that tells when the user commits a path: Enter, a paste (the
// keys, the context menu or the middle button) or a path set for the user
// (Browse, a drop). Typing alone commits nothing.
#pragma once

#include <QLineEdit>

namespace ui {

class PathBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit PathBox(QWidget* parent = nullptr);

  // Sets the text as a path the user chose, and commits it.
  void Commit(const QString& path);

 signals:
  void committed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace ui
