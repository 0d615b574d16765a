// One person's booking against the immunization service.
//
// Every answer is read through the JSON layer's rules, and every error they raise (a body that is a bare
// text or number, a member read on a null, a conversion that does not apply) is left to end the whole run:
// the outcome cell then keeps "กำลังประมวลผล", so the person can see where the run stopped.
//
// No window events are handled inside a booking, so the result cell's row, which exists when the run calls
// us, still exists for every write below.

#include "app/BookingRun.h"
#include "app/DateTextHelpers.h"

#include "platform/json/Json.h"
#include "platform/text/NumberText.h"
#include "platform/text/TextUtil.h"

#include <stdexcept>

namespace sabrel::app {

namespace {

const QString kProcessing = QStringLiteral("กำลังประมวลผล");

// The wanted hour when the time text names one from 8 to 21, else 0.
int preferredHour(const QString& aTime) {
    const int hour = text::strToIntDef(aTime, 0);
    return hour >= 8 && hour <= 21 ? hour : 0;
}

} // namespace

const QString kTokenWithLineBreak = QStringLiteral(
    "The token on the JWT tab holds a line break: sign in again, or paste the token as one line.");

bool holdsLineBreak(const QString& token) {
    return token.contains(u'\n') || token.contains(u'\r') || token.contains(QChar(0));
}

QString requestToken(const RunHost& host) {
    QString token = text::utf8Trim(host.tokenText());
    if (holdsLineBreak(token))
        throw std::runtime_error(kTokenWithLineBreak.toStdString());
    return token;
}

void SlotBooking::confirm(const QString& aCID, const QString& aHospitalCode, TDateTime aDate,
                          const CellRef& aResultCell, const QString& aTime) {
    host_.setCellText(aResultCell, kProcessing);

    const int hour = preferredHour(aTime);
    const QString wantedSlotTime =
        hour != 0 ? LeftZeroPad(QString::number(hour), 2) + QStringLiteral(":00:00") : QString();
    const QString dateText = IsoDateText(aDate);

    // Target lookup. The token is read afresh before each request: a sign-in between rows applies at once.
    const std::optional<json::Value> target =
        json::tryParse(host_.get(QStringLiteral("/api/ImmunizationTarget?cid=") + aCID +
                                     QStringLiteral("&hospital_code=") + aHospitalCode,
                                 requestToken(host_)));
    if (!target) {
        host_.setCellText(aResultCell, QStringLiteral("Endpoint Connection Error !"));
        return;
    }
    if (!target->exists(u"result"))
        return;
    const json::Value result = (*target)[u"result"];
    if (!result.exists(u"person")) {
        host_.setCellText(aResultCell, target->exists(u"Message") ? (*target)[u"Message"].toText()
                                                                  : QStringLiteral("Error"));
        return;
    }
    const json::Value person = result[u"person"];
    if (!person.exists(u"person_type_id")) {
        host_.setCellText(aResultCell, QStringLiteral("ไม่มีข้อมูลกลุ่มเป้าหมาย"));
        return;
    }
    if (result.exists(u"confirm_appointment_slot_count") &&
        result[u"confirm_appointment_slot_count"].isGreaterThanZero()) {
        const json::Value booked = result[u"confirm_appointment_slot"].item(0);
        QString text = QStringLiteral("มีข้อมูลการจองแล้ว : ");
        text += booked[u"appointment_date"].joinPart();
        text += QLatin1Char(' ');
        text += booked[u"appointment_time"].joinPart();
        host_.setCellText(aResultCell, text);
        return;
    }
    const std::int32_t personType = person[u"person_type_id"].toInt32();
    host_.appendLog(QStringLiteral("Check Date : ") + dateText + QStringLiteral(" for CID : ") + aCID +
                    QStringLiteral(" to hospital_code : ") + aHospitalCode +
                    QStringLiteral(" person_type_id : ") + QString::number(personType));

    // Slot lookup for the date.
    const std::optional<json::Value> slotDoc = json::tryParse(host_.get(
        QStringLiteral("/api/ImmunizationHospitalSlot?Action=GetHospitalSlotByDate&hospital_code=") +
            aHospitalCode + QStringLiteral("&date=") + dateText + QStringLiteral("&person_type_id=") +
            QString::number(personType) + QStringLiteral("&vaccine_plan_no=1"),
        requestToken(host_)));
    if (!slotDoc || !slotDoc->exists(u"result"))
        return;
    const json::Value offered = (*slotDoc)[u"result"];
    const qsizetype slotCount = offered.count();
    host_.appendLog(QStringLiteral("Slot Time Count : ") + QString::number(slotCount));
    if (slotCount <= 0) {
        host_.setCellText(aResultCell, QStringLiteral("ไม่มี Slot ว่าง"));
        return;
    }

    // The wanted slot when any slot offers it, else the first one. Every slot is compared, so a slot whose
    // time cannot be compared ends the run even after a match.
    QString chosenSlotTime;
    bool wantedOffered = false;
    if (hour != 0) {
        for (qsizetype i = 0; i < slotCount; ++i) {
            if (offered.item(i)[u"time"].equalsText(wantedSlotTime))
                wantedOffered = true;
        }
    }
    chosenSlotTime = wantedOffered ? wantedSlotTime : offered.item(0)[u"time"].toText();
    host_.appendLog(QStringLiteral("Processing slot time > ") + chosenSlotTime);
    const int slotHour = text::strToIntDef(chosenSlotTime.left(2), 0);

    // Confirmation of the chosen slot.
    const std::optional<json::Value> confirmation = json::tryParse(
        host_.get(QStringLiteral("/api/ImmunizationHospitalSlot?Action=ConfirmAppointmentSlot&cid=") + aCID +
                      QStringLiteral("&hospital_code=") + aHospitalCode + QStringLiteral("&date=") +
                      dateText + QStringLiteral("&slot_time=") + QString::number(slotHour),
                  requestToken(host_)));
    if (!confirmation)
        return;
    if (confirmation->exists(u"hospital_appointment_slot_id")) {
        const std::int32_t slotId = (*confirmation)[u"hospital_appointment_slot_id"].toInt32();
        host_.appendLog(QStringLiteral("Confirm Slot ID : ") + QString::number(slotId));
        host_.setCellText(aResultCell, QStringLiteral("จองสำเร็จ : ") + QString::number(slotId));
    } else if (confirmation->exists(u"Message")) {
        host_.setCellText(aResultCell,
                          QStringLiteral("จองไม่สำเร็จ : ") + (*confirmation)[u"Message"].joinPart());
    } else {
        host_.setCellText(aResultCell, QStringLiteral("จองไม่สำเร็จ "));
    }
}

} // namespace sabrel::app
