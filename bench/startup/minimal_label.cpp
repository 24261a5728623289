// The smallest Qt Widgets program with one label: the yardstick for the widget's start-up.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Oblakin"));
    label.show();
    return QApplication::exec();
}
