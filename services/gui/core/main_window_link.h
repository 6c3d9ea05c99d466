#pragma once
// What a screen may ask of the program's main window without knowing its
// class: the main frame implements it, and a screen finds it through the
// parent it was handed (the frame itself, or a widget inside it).
//
//   if (MainWindowLink* frame = mainWindowLink(parentWidget())) frame->open_login_wnd();

class QWidget;

class MainWindowLink {
 public:
  // The desktop gave the window a tray icon, so it can be hidden to it.
  virtual bool hasTrayIcon() const = 0;
  // A feature of the editing workspace holds material.
  virtual bool holdsMaterial() const = 0;
  // The orderly end without a question; the event loop ends with code.
  virtual void exitProgram(int code) = 0;
  // The close asked by the user (with the exit question where it applies).
  virtual void closeMainFrame() = 0;
  // Hidden while a tray icon can bring it back, else minimised.
  virtual void hideToTray() = 0;
  virtual void open_login_wnd() = 0;

 protected:
  ~MainWindowLink() = default;
};

// The main window that holds widget (widget itself or one of its parents);
// null when it lies outside one.
MainWindowLink* mainWindowLink(QWidget* widget);
