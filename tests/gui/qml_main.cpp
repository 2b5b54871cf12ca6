// Qt Quick Test over the real window: the module types and the "ui" object
// as the program publishes them.
#include "pin_drivers.h"
#include "ui/gui_start.h"
#include "ui/ui_manager.h"

#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuickTest/quicktest.h>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        init_ui_resources();
        registerate_objects();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->rootContext()->setContextProperty(QStringLiteral("ui"), new UIManager(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), QStringLiteral(CLIPMEND_FIXTURES));
    }
    void cleanupTestCase() { pin_gl_drivers(); }
};

QUICK_TEST_MAIN_WITH_SETUP(clipmend_qml, Setup)

#include "qml_main.moc"
