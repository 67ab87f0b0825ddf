/*
 * Shows the "Change Password" dialog, which picks the cipher chain a database keeps after its
 * password changes. The constructor reads the cipher registry once into registry_ and fills two
 * combo boxes whose item data are cipher ids, with 0 standing for none. It selects the current
 * chain in them, then keepToggled decides which boxes can be used. chosen() returns either the
 * current chain unchanged, when Keep is checked, or the ids in the boxes. chainText and cipherName
 * turn ids into registered names and fall back to a number for ids the registry lacks.
 */
#include "ui/source_ui/source_db_rekey.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <cstring>

#include "ui/source_ui/control_id.h"

namespace lorvex {
namespace {

// Searches by id; an id absent from the registry, e.g. 7, shows as "cipher 7" instead of failing.
QString cipherName(const endec_registry& registry, uint32_t id) {
    for (int32_t k = 0; k < registry.count; ++k) {
        if (registry.entries[k].id == id) {
            const char* name = registry.entries[k].name;
            return QString::fromLatin1(name, static_cast<int>(strnlen(name, kEndecNameSize)));
        }
    }
    return QStringLiteral("cipher %1").arg(id);
}

// Item data of the boxes: 0 for "none", else the cipher id.
int indexOf(const QComboBox* box, uint32_t id) {
    // A missing id also gives 0, so a current cipher that is no longer registered preselects
    // "none".
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i).toUInt() == id) return i;
    }
    return 0;
}

}  // namespace

// Reads the registry afresh at each call, because the function is static and has no registry_ to
// use.
QString CSource_DB_Rekey::chainText(const std::vector<uint32_t>& ids) {
    if (ids.empty()) return QStringLiteral("not enciphered");
    endec_registry registry{};
    (void)endec_list(&registry);
    QStringList names;
    for (uint32_t id : ids) names.push_back(cipherName(registry, id));
    return names.join(QStringLiteral(", "));
}

CSource_DB_Rekey::CSource_DB_Rekey(const QString& path, std::vector<uint32_t> current,
                                   QWidget* parent)
    : QDialog(parent), current_(std::move(current)) {
    setObjectName(QStringLiteral("CSource_DB_Rekey"));
    setWindowTitle(QStringLiteral("Change Password"));
    setModal(true);
    (void)endec_list(&registry_);

    auto* file = new QLabel(this);
    file->setGeometry(20, 15, 400, 20);
    file->setText(QFontMetrics(file->font()).elidedText(path, Qt::ElideMiddle, 400));
    file->setToolTip(path);
    auto* now = new QLabel(QStringLiteral("Ciphers now: ") + chainText(current_), this);
    now->setGeometry(20, 40, 400, 20);

    keep_ = new QCheckBox(QStringLiteral("&Keep the ciphers"), this);
    setControlId(keep_, kIdKeep);
    keep_->setGeometry(20, 70, 400, 22);
    // Keep starts checked and shown only for an enciphered database; for a plain one it is hidden
    // and unchecked, so the boxes apply.
    keep_->setChecked(!current_.empty());
    keep_->setVisible(!current_.empty());
    connect(keep_, &QCheckBox::toggled, this, &CSource_DB_Rekey::keepToggled);

    auto* firstLabel = new QLabel(QStringLiteral("Cipher &1:"), this);
    firstLabel->setGeometry(40, 102, 80, 24);
    first_ = new QComboBox(this);
    setControlId(first_, kIdFirstCipher);
    first_->setGeometry(130, 102, 200, 24);
    firstLabel->setBuddy(first_);
    auto* secondLabel = new QLabel(QStringLiteral("Cipher &2:"), this);
    secondLabel->setGeometry(40, 134, 80, 24);
    second_ = new QComboBox(this);
    setControlId(second_, kIdSecondCipher);
    second_->setGeometry(130, 134, 200, 24);
    secondLabel->setBuddy(second_);
    // Data 0 marks none in both boxes, and each registered cipher follows with its id as data, so
    // box index k + 1 holds registry entry k.
    first_->addItem(QStringLiteral("none (no password)"), 0u);
    second_->addItem(QStringLiteral("none"), 0u);
    for (int32_t k = 0; k < registry_.count; ++k) {
        const uint32_t id = registry_.entries[k].id;
        first_->addItem(cipherName(registry_, id), id);
        second_->addItem(cipherName(registry_, id), id);
    }
    // A plain database is to be enciphered: the first cipher is offered.
    first_->setCurrentIndex(current_.empty() ? 1 : indexOf(first_, current_[0]));
    second_->setCurrentIndex(current_.size() > 1 ? indexOf(second_, current_[1]) : 0);
    // Connected after the initial selection so that the selection does not trigger it; the
    // constructor's last line sets the first enabled state itself.
    connect(first_, &QComboBox::currentIndexChanged, this, &CSource_DB_Rekey::firstChanged);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, kIdOk);
    ok->setDefault(true);
    ok->setGeometry(230, 176, 90, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel, kIdCancel);
    cancel->setAutoDefault(false);
    cancel->setGeometry(330, 176, 90, 26);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(440, 216);
    keepToggled();
}

CSource_DB_Rekey::~CSource_DB_Rekey() = default;

void CSource_DB_Rekey::keepToggled() {
    const bool choose = !keep_->isChecked();
    first_->setEnabled(choose);
    // Cipher 2 can be used only while a first cipher is chosen; choosing none for cipher 1
    // disables it but keeps its selection.
    second_->setEnabled(choose && first_->currentData().toUInt() != 0);
}

void CSource_DB_Rekey::firstChanged() {
    keepToggled();
}

std::vector<uint32_t> CSource_DB_Rekey::chosen() const {
    // With Keep checked the current chain comes back unchanged, whatever the boxes show.
    if (keep_->isChecked()) return current_;
    std::vector<uint32_t> ids;
    const uint32_t first = first_->currentData().toUInt();
    // None as cipher 1 gives an empty chain and ignores the second box even when it holds a
    // cipher; both boxes may hold the same id.
    if (first == 0) return ids;
    ids.push_back(first);
    const uint32_t second = second_->currentData().toUInt();
    if (second != 0) ids.push_back(second);
    return ids;
}

}  // namespace lorvex
