#pragma once

#include <QDialog>

namespace Ui {
class setui;
}

// The question of the control area: which NDI source to decode (mode 0), or where to stream live
// (any other mode). exec() returns 0 (nothing to do), 1 (decode decodeName), 2 (stop decoding),
// 3 (stream to streamUrl, as an SRT listener on srtPort when that is set) or 4 (stop streaming).
// The creator sets the property "deviceip" before the decode page loads its source list.
class setui : public QDialog
{
    Q_OBJECT
public:
    explicit setui(int mode, QWidget *parent = nullptr);
    ~setui() override;

    QString decodeName() const { return m_decodeName; }
    QString streamUrl() const { return m_streamUrl; }
    QString srtPort() const { return m_srtPort; }

public slots:
    void on_okpushButton_clicked();
    void on_cancelpushButton_clicked();
    void on_closepushButton_clicked();
    void on_oklive_clicked();
    void on_closelive_clicked();
    void on_radioButton_Listener_toggled(bool checked);
    void on_dec_refresh_clicked();

private:
    Ui::setui *ui;
    QString m_decodeName;
    QString m_streamUrl;
    QString m_srtPort;
};
