// The receive handler of the main dialog, without a window or a port: bytes put into the port's
// receive buffer move into the dialog's ring on a notification from the right port.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "app/veldrin_dlg.h"

namespace {

// Widens OnPortReceive to public so a test can call the handler directly, and adds helpers that
// fill the port's buffer and look into the ring.
class ReceiveProbe : public CVELDRINDlg {
public:
    using CVELDRINDlg::OnPortReceive;

    void Receive(const std::vector<std::uint8_t>& bytes) {
        // Held for the whole Write, so the bytes go in as one step under the buffer's own lock.
        CCriticalSectionLock lock(m_Comm.m_RxBuffer.m_cs);
        m_Comm.m_RxBuffer.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    std::vector<std::uint8_t> Ring(std::uint16_t from, std::size_t n) const {
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < n; ++i) {
            // The index wraps: from 510 with n = 3 this reads slots 510, 511 and 0 of the 512.
            out.push_back(m_RxRing[(from + i) % RX_RING_SIZE]);
        }
        return out;
    }
};

// Values run 1 to 255, then 0, and repeat every 256 bytes, so a lost or swapped byte shows up in a
// comparison.
std::vector<std::uint8_t> Sequence(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{1});
    return v;
}

constexpr WPARAM kPort = 3;

TEST(ReceivePath, MovesEveryWaitingByteInOrderAndRaisesTheFlag) {
    // 5 bytes fit one pass; 250 need 99 + 99 + 52.
    for (std::size_t n : {5u, 250u}) {
        ReceiveProbe dlg;
        dlg.m_Comm.m_nPortNumber = kPort;
        dlg.Receive(Sequence(n));
        EXPECT_EQ(dlg.OnPortReceive(kPort, 0), 1);
        EXPECT_EQ(dlg.m_RxWrite.load(), n) << "250 bytes take three passes of at most 99";
        EXPECT_EQ(dlg.m_Comm.m_RxBuffer.Size(), 0u);
        EXPECT_EQ(dlg.Ring(0, n), Sequence(n));
        EXPECT_TRUE(dlg.m_bDataReady.load());
    }
}

TEST(ReceivePath, WrapsFromTheEndOfTheRing) {
    ReceiveProbe dlg;
    dlg.m_Comm.m_nPortNumber = kPort;
    // Equal indices mean an empty ring. Three bytes from 510 end at 513 % 512 = 1.
    dlg.m_RxWrite = 510;
    dlg.m_RxRead = 510;
    dlg.Receive({0xAA, 0x05, 0x0F});
    dlg.OnPortReceive(kPort, 0);
    EXPECT_EQ(dlg.m_RxWrite.load(), 1);
    EXPECT_EQ(dlg.Ring(510, 3), (std::vector<std::uint8_t>{0xAA, 0x05, 0x0F}));
}

TEST(ReceivePath, ANotificationOfAnotherPortReadsNothing) {
    ReceiveProbe dlg;
    dlg.m_Comm.m_nPortNumber = kPort;
    dlg.Receive(Sequence(7));
    EXPECT_EQ(dlg.OnPortReceive(kPort + 1, 0), 1);
    EXPECT_EQ(dlg.m_Comm.m_RxBuffer.Size(), 7u);
    EXPECT_EQ(dlg.m_RxWrite.load(), 0);
    EXPECT_FALSE(dlg.m_bDataReady.load());
}

TEST(ReceivePath, AnEmptyPassStillRaisesTheFlag) {
    ReceiveProbe dlg;
    dlg.m_Comm.m_nPortNumber = kPort;
    EXPECT_EQ(dlg.OnPortReceive(kPort, 0), 1);
    EXPECT_EQ(dlg.m_RxWrite.load(), 0);
    EXPECT_TRUE(dlg.m_bDataReady.load());
}

TEST(ReceivePath, AFullRingKeepsWhatIsUnreadAndCountsWhatItDrops) {
    ReceiveProbe dlg;
    dlg.m_Comm.m_nPortNumber = kPort;
    const auto bytes = Sequence(600);
    dlg.Receive(bytes);
    dlg.OnPortReceive(kPort, 0);
    // One slot stays free, since a write index that caught up with the read index would look
    // empty. Of 600 bytes 511 stay and 89 are counted as dropped, yet the port's buffer is still
    // drained.
    EXPECT_EQ(dlg.m_RxWrite.load(), 511) << "nobody reads: the ring fills up to 511";
    EXPECT_EQ(dlg.m_nRxDropped.load(), 89u);
    EXPECT_EQ(dlg.m_Comm.m_RxBuffer.Size(), 0u);
    EXPECT_EQ(dlg.Ring(0, 511), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 511));
}

}  // namespace
