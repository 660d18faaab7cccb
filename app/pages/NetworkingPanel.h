#pragma once
// The "Networking" page (Frame21): the server's offered sounds and the download controls, which
// the update client places on it.

#include <QGroupBox>

namespace ml::pages {

class NetworkingPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit NetworkingPanel(QWidget* parent = nullptr);
};

}  // namespace ml::pages
