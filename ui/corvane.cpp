/*
 * Builds the main window, connects its parts, and handles the events that concern the window as a
 * whole. The constructor creates the translators, menu, timer and sockets; R_delayAction follows
 * 100 ms later to size the panes, choose the language and start the update checks and discovery.
 * The event filter turns drops into firmware upgrades or playback, switches the video to full
 * screen and back, and keeps the wheel off the sliders. Closing is refused while a firmware
 * upgrade runs, and a language change leads to retranslateViews.
 */
#include "corvane.h"
#include "ui_corvane.h"

#include "userfolder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMovie>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QWebSocket>

#include "corvaneresources.h"
#include "deviceapi.h"
#include "item.h"
#include "magic_http.h"
#include "messagebox.h"
#include "upgraderules.h"

namespace {

// Counted exactly as the upgrade summary counts (only devices taking part in the batch), so the
// window can be closed exactly when the summary says the batch is over.
bool upgradeStillRunning(const QVector<Item *> &devices)
{
    return !UpgradeRules::count(devices).over();
}

} // namespace

Corvane::Corvane(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Corvane)
{
    // Kept ahead of the form, the translators and the icons, since the paths starting with :/ are
    // read from compiled-in resources.
    initCorvaneResources();
    ui->setupUi(this);

    // Both translators are only loaded here; R_delayAction installs one if the system language
    // calls for it. Their parent is the application, so they are not freed with the window.
    enTranslator = new QTranslator(qApp);
    enTranslator->load(QStringLiteral(":/qm/qm/en_CN.qm"));
    hwTranslator = new QTranslator(qApp);
    hwTranslator->load(QStringLiteral(":/qm/qm/hw_CN.qm"));

    // Replies of the shared HTTP object arrive in the single slot R_finished. In the same way,
    // actions from the storage list and the device tree share R_ActionClicked.
    connect(Magic_Http::instance(), &Magic_Http::S_finished, this, &Corvane::R_finished);
    connect(ui->storageWidget, &ListWidget::S_download, this, &Corvane::R_download);
    connect(ui->storageWidget, &ListWidget::S_delete, this, &Corvane::R_delete);
    connect(ui->storageWidget, &ListWidget::S_ActionClicked, this, &Corvane::R_ActionClicked);
    connect(ui->listView, &TreeView::S_ActionClicked, this, &Corvane::R_ActionClicked);
    connect(ui->video_widget, &FFmpegWidget::playstatus, this, &Corvane::R_playstatus);

    // eventFilter compares against these same widgets, so a slider added here has no effect until
    // it is also named in the wheel branch there.
    for (QWidget *watched : { static_cast<QWidget *>(ui->device_list), static_cast<QWidget *>(ui->video_widget),
             ui->page_video, static_cast<QWidget *>(ui->eParam_NDIHXGopLengthSlider),
             static_cast<QWidget *>(ui->eParam_NDIHXBitRateSlider), static_cast<QWidget *>(ui->eParam_SDIVolumeSlider),
             static_cast<QWidget *>(ui->eParam_LineinVolumeSlider),
             static_cast<QWidget *>(ui->eParam_LineinDelaySlider) })
        watched->installEventFilter(this);

    // The pane sizes are fixed by the window; the handles only show the layout.
    const QList<QSplitterHandle *> handles = { ui->left_splitter->handle(1), ui->main_splitter->handle(1),
        ui->main_splitter->handle(2), ui->main_splitter->handle(3), ui->monitor_splitter->handle(1) };
    for (QSplitterHandle *handle : handles) {
        handle->setAttribute(Qt::WA_Hover);
        handle->setDisabled(true);
    }
    for (QSplitter *splitter : { ui->left_splitter, ui->main_splitter, ui->monitor_splitter })
        splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: black }"));
    // Panes with a factor of 1 take the extra space when the window grows: the upper left one, the
    // second and fourth of the main row, and the upper monitor pane.
    ui->left_splitter->setStretchFactor(0, 1);
    ui->main_splitter->setStretchFactor(1, 1);
    ui->main_splitter->setStretchFactor(3, 1);
    ui->monitor_splitter->setStretchFactor(0, 1);

    setWindowTitle(QStringLiteral("Corvane v%1").arg(QStringLiteral("1.0.0.10")));

    ui->eParam_IPAddress->setIP(QStringLiteral("192.168.1.88"));
    ui->eParam_NetMask->setIP(QStringLiteral("255.255.255.0"));
    ui->eParam_NDIName->setCurrentIndex(0);
    ui->eParam_NDIName->setText(QStringLiteral("MIREL"));
    ui->eParam_NTPServer->setCurrentIndex(0);
    ui->eParam_NTPServer->setText(QStringLiteral("pool.ntp.org"));

    languageMenu = new QMenu;
    // The number stored with each entry, 1 for Chinese and 2 for English, identifies the choice
    // without relying on the label text.
    languageMenu->addAction(QIcon(QStringLiteral(":/magic/img/zhongwen.svg")), QStringLiteral("   中   文   "))
        ->setData(1);
    languageMenu->addAction(QIcon(QStringLiteral(":/magic/img/yingwen.svg")), QStringLiteral("   English   "))
        ->setData(2);

    // R_delayAction computes pane sizes from the splitters' actual width and height, which are not
    // settled until the window has been laid out.
    QTimer::singleShot(100, this, &Corvane::R_delayAction);

    sliderTimer = new QTimer(this);
    // Starting a running QTimer restarts it, so if each slider change calls start(), a whole drag
    // ends in one timeout, 400 ms after the last change.
    sliderTimer->setSingleShot(true);
    sliderTimer->setInterval(400);
    connect(sliderTimer, &QTimer::timeout, this, &Corvane::R_timerSliderout);

    // Opened only when a device is selected.
    streamSocket = new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr);
    mediaSocket = new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr);
    connect(streamSocket, &QWebSocket::connected, this, &Corvane::R_streamConnected);
    connect(streamSocket, &QWebSocket::textMessageReceived, this, &Corvane::R_streamTextMessageReceived);
    connect(streamSocket, &QWebSocket::disconnected, this, &Corvane::R_streamDisconnected);
    connect(mediaSocket, &QWebSocket::connected, this, &Corvane::R_mediaConnected);
    connect(mediaSocket, &QWebSocket::textMessageReceived, this, &Corvane::R_mediaTextMessageReceived);
    connect(mediaSocket, &QWebSocket::disconnected, this, &Corvane::R_mediaDisconnected);

    setupFleet();
    setupNdi();
}

Corvane::~Corvane()
{
    // The menu and the sockets have no parent; their handlers must not run on a window going away.
    for (QWebSocket *socket : { streamSocket, mediaSocket }) {
        // Disconnected first because abort() can emit disconnected, which would otherwise call a
        // slot of this half-destroyed window.
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    delete languageMenu;
    // Frees only the structure of pointers; the widgets themselves are children of the window and
    // are deleted by the QWidget destructor after this.
    delete ui;
}

QString Corvane::dataDir(const QString &subPath)
{
    return corvaneUserDir(subPath);
}

void Corvane::R_delayAction()
{
    const int mainHandle = ui->main_splitter->handleWidth();
    // The 950 is the two fixed panes, 350 and 600, and the second pane gets the rest. In a
    // splitter 1920 wide with handles of 5, that is 1920 - 950 - 10 = 960. Only two handles are
    // subtracted, as the fourth pane starts with no width.
    ui->main_splitter->setSizes({ 350, ui->main_splitter->width() - 950 - 2 * mainHandle, 600, 0 });
    const int leftHandle = ui->left_splitter->handleWidth();
    ui->left_splitter->setSizes({ ui->left_splitter->height() - 260 - leftHandle, 260 });
    const int monitorHandle = ui->monitor_splitter->handleWidth();
    ui->monitor_splitter->setSizes({ ui->monitor_splitter->height() - 260 - monitorHandle, 260 });

    ui->expand->hide();
    ui->colsefull->hide();

    // setMovie() does not take ownership, so the label is made the movie's parent to free it.
    auto *movie = new QMovie(QStringLiteral(":/magic/img/logoning.gif"), QByteArray(), ui->label_wait);
    ui->label_wait->setMovie(movie);
    movie->start();
    ui->tip->clear();
    ui->stackedWidget->setCurrentWidget(ui->page_video);

    // Installing a translator makes Qt send LanguageChange, which reaches changeEvent and from
    // there retranslateViews. Under any other system language nothing is installed and the source
    // texts stay.
    const QLocale::Language language = QLocale::system().language();
    if (language == QLocale::English)
        QApplication::installTranslator(enTranslator);
    else if (language == QLocale::Korean)
        QApplication::installTranslator(hwTranslator);

    ui->md5->hide();
    ui->widget_play_progress->hide();
    requestUpdateChecks();
    startDiscovery();

    ui->middle_widget->show();
    ui->monitor_bottom->hide();
    ui->right_widget->hide();
    ui->web_widget->hide();
}

// Apart from the wheel branch, which returns true, the handled events go on to the base filter, so
// the watched widget still receives them.
bool Corvane::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == ui->device_list || watched == ui->page_video) {
        auto *widget = static_cast<QWidget *>(watched);
        if (type == QEvent::DragEnter) {
            auto *drag = static_cast<QDragEnterEvent *>(event);
            // Only drags carrying URLs are accepted and highlighted.
            if (drag->mimeData()->hasUrls()) {
                drag->setDropAction(Qt::MoveAction);
                drag->accept();
                setDropHighlight(true, widget);
            }
        } else if (type == QEvent::DragLeave) {
            setDropHighlight(false, widget);
        } else if (type == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            if (drop->mimeData()->hasUrls()) {
                QStringList paths;
                // toLocalFile() returns an empty string for a URL that is not a local file, so the
                // list can hold empty paths.
                for (const QUrl &url : drop->mimeData()->urls())
                    paths << url.toLocalFile();
                if (watched == ui->device_list)
                    startFirmwareUpgrade(paths);
                else
                    playDroppedFiles(paths);
                setDropHighlight(false, widget);
            }
        }
    } else if (watched == ui->video_widget) {
        // Full screen is not stored but read from monitor_title, which is hidden on entry and
        // shown on exit. isHidden() reports only an explicit hide, not a hidden parent. Hiding the
        // title anywhere else would make the next double click count as an exit.
        const bool fullScreen = ui->monitor_title->isHidden();
        if (type == QEvent::MouseButtonDblClick && !fullScreen) {
            ui->full->hide();
            ui->colsefull->show();
            for (QWidget *w : { ui->left_widget, ui->right_widget, ui->monitor_bottom, ui->monitor_title,
                     ui->top_widget, ui->video_control, ui->video_menu })
                w->hide();
            showFullScreen();
        } else if (fullScreen
            && (type == QEvent::MouseButtonDblClick
                || (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape))) {
            // Only four of the seven widgets hidden on entry are listed below. left_widget,
            // right_widget and monitor_bottom are not, and the last two start out hidden, so
            // showing them blindly could open panes that were closed before.
            on_colsefull_clicked();
            for (QWidget *w : { ui->monitor_title, ui->top_widget, ui->video_control, ui->video_menu })
                w->show();
            showNormal();
        }
    } else if (type == QEvent::Wheel
        && (watched == ui->eParam_NDIHXGopLengthSlider || watched == ui->eParam_NDIHXBitRateSlider
            || watched == ui->eParam_SDIVolumeSlider || watched == ui->eParam_LineinVolumeSlider
            || watched == ui->eParam_LineinDelaySlider)) {
        // Consumed but not accepted: the slider keeps its value and the scroll area scrolls.
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Only devices of the MIREL model are counted. With none being upgraded the window closes without
// a question.
void Corvane::closeEvent(QCloseEvent *event)
{
    if (!upgradeStillRunning(ui->listView->rootItem()->devices(DeviceApi::mirelModel()))) {
        event->accept();
        return;
    }
    messageBox box(tr("正在对MIREL升级固件,请勿关闭软件."), this);
    // exec() runs its own event loop, so the upgrade continues behind the box. The close is
    // refused afterwards even if the upgrade ended meanwhile; the user has to close again.
    box.exec();
    event->ignore();
}

void Corvane::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateViews();
    else
        QWidget::changeEvent(event);
}

// Works by text replacement in the widget's own style sheet: "1px solid #464646" becomes "1px
// dashed #4E6EF2" and back. The form's sheet must contain exactly that style and colour, so
// changing the border there means changing it here; a sheet without it stays as it is.
void Corvane::setDropHighlight(bool on, QWidget *widget)
{
    if (!widget)
        return;
    QString sheet = widget->styleSheet();
    if (on)
        sheet.replace(QLatin1String("solid #464646"), QLatin1String("dashed #4E6EF2"));
    else
        sheet.replace(QLatin1String("dashed #4E6EF2"), QLatin1String("solid #464646"));
    // Setting a sheet polishes the widget and all it holds again, even the same sheet: a drop turns
    // the highlight off twice, right as the upgrade switches to the waiting page.
    if (sheet != widget->styleSheet())
        widget->setStyleSheet(sheet);
}
