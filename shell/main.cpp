// Start-up: hands the process to the application.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Quorvel 2.1");
  window.resize(600, 400);
  window.show();
  return QApplication::exec();
}
