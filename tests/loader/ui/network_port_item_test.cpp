// "&Network port..." at the end of the "&Port " menu: it asks for a URL,
// refuses a malformed one, and once answered is the port like any other.

#include "quellmark_fixture.h"

#include <QMenu>

#include <optional>
#include <vector>

namespace {

class NetworkPortItemTest : public QuellmarkTest, protected ScriptedTextAsker {
protected:
    void SetUp() override
    {
        QuellmarkTest::SetUp();
        bus().close();
        mainform.setNetworkPortAsker(asker());
    }

    void chooseNetworkPort() { item(mainform, "network_")->trigger(); }
};

TEST_F(NetworkPortItemTest, AnsweredUrlIsCheckedAndUsedByTheNextSession)
{
    answers = { QStringLiteral("rfc2217://lab:4000") };
    chooseNetworkPort();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "");
    EXPECT_EQ(asked[0].problem, "");
    EXPECT_EQ(checkedItems("port_"), (QStringList { "network_" }));
    EXPECT_EQ(COM.portName(), "rfc2217://lab:4000");

    // The listed ports go between COM 2 and the network item; the URL in
    // use is not listed as a device.
    mainform.setListedPorts({ { "ttyUSB0", "/dev/ttyUSB0" } });
    EXPECT_EQ(checkedItems("port_"), (QStringList { "network_" }));
    const std::string hex = writeFile("prog.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
    D1.choose(hex);
    item(mainform, "main_")->trigger();
    ASSERT_TRUE(COM.isOpen());
    EXPECT_EQ(COM.portName(), "rfc2217://lab:4000");
}

TEST_F(NetworkPortItemTest, CancelOrAMalformedUrlLeavesThePortAsItWas)
{
    item(mainform, "com2_")->trigger();

    chooseNetworkPort();  // cancelled at once
    EXPECT_EQ(checkedItems("port_"), (QStringList { "com2_" }));
    EXPECT_EQ(COM.portName(), SerialPort::portNameForNumber(2));

    // A malformed answer is asked again with the reason; then cancelled.
    asked.clear();
    answers = { QStringLiteral("rfc2217://lab"), std::nullopt };
    chooseNetworkPort();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, "rfc2217://lab");
    EXPECT_TRUE(asked[1].problem.contains("no port after the host")) << asked[1].problem.toStdString();
    EXPECT_EQ(checkedItems("port_"), (QStringList { "com2_" }));
    EXPECT_EQ(COM.portName(), SerialPort::portNameForNumber(2));

    // Corrected the second time.
    asked.clear();
    answers = { QStringLiteral("socket://lab"), QStringLiteral("socket://lab:2001") };
    chooseNetworkPort();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(checkedItems("port_"), (QStringList { "network_" }));
    EXPECT_EQ(COM.portName(), "socket://lab:2001");
}

TEST_F(NetworkPortItemTest, AskingAgainOffersTheUrlInUseAndCancelKeepsIt)
{
    answers = { QStringLiteral("socket://[::1]:2001") };
    chooseNetworkPort();
    item(mainform, "com1_")->trigger();
    EXPECT_EQ(checkedItems("port_"), (QStringList { "com1_" }));

    // The last URL is offered again even after another port was chosen.
    asked.clear();
    chooseNetworkPort();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "socket://[::1]:2001");
    EXPECT_EQ(checkedItems("port_"), (QStringList { "com1_" }));
    EXPECT_EQ(COM.portName(), SerialPort::portNameForNumber(1));

    answers = { QStringLiteral("socket://[::1]:2001") };
    chooseNetworkPort();
    asked.clear();
    chooseNetworkPort();  // cancelled while the network port is in use
    EXPECT_EQ(asked[0].text, "socket://[::1]:2001");
    EXPECT_EQ(checkedItems("port_"), (QStringList { "network_" }));
    EXPECT_EQ(COM.portName(), "socket://[::1]:2001");
}

}  // namespace
