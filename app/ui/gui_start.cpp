/*
 * Starts the QML interface. It creates the application, registers resources and types, and moves
 * the working directory to the executable's folder. It then loads the root document with a
 * UIManager exposed as `ui` and runs the event loop, returning -1 if no root object loads.
 */
#include "gui_start.h"

#include "ui_manager.h"

#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlContext>

#include <unistd.h>

void init_ui_resources() { Q_INIT_RESOURCE(qml); }

int start_gui(int& argc, char** argv, const char* root_url) {
    // This attribute only takes effect when it is set before the QGuiApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QGuiApplication app(argc, argv);
    init_ui_resources();
    registerate_objects();
    QCoreApplication::setOrganizationName(QStringLiteral("ORVEX"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("clipmend.orvex.tv"));
    // log.txt was opened before this, so it stays where the program started.
    const QByteArray dir = QCoreApplication::applicationDirPath().toUtf8();
    if (chdir(dir.constData()) != 0) {
    }
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);

    QQmlApplicationEngine engine;
    // The engine is the parent, so the manager is destroyed together with it.
    auto* ui = new UIManager(&engine);
    engine.rootContext()->setContextProperty(QStringLiteral("ui"), ui);
    engine.load(QUrl(QString::fromUtf8(root_url)));
    if (engine.rootObjects().isEmpty()) return -1;
    return app.exec();
}
