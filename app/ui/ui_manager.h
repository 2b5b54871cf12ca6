// The interface's root object, published to QML as "ui", and the
// registration of the QML module "ORVEXClipmend" 0.5.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

void registerate_objects();

class UIManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    explicit UIManager(QObject* parent = nullptr);

    QString title() const;

public slots:
    bool is_rgb(int matrix) const { return matrix == 3; }
};
