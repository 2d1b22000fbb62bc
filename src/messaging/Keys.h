/*
 * Gives the registry names and conversion purposes of messaging one typed constant each, so that
 * callers do not spell the strings themselves. A ServiceKey or ValueKey carries the type its user
 * gets, as when OfflineHistory asks for the message store; a Purpose picks a conversion in
 * core::Transform. Provider and user meet through the string alone, so both sides have to use the
 * same one.
 */
#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"
#include "messaging/AttachmentsMgr.h"
#include "messaging/GroupChatManager.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/SmsLIDMapper.h"

namespace messaging {

inline const core::ServiceKey<messaging::AttachmentsMgr> kAttachmentsMgrInstance{"attachments.mgr.instance"};
inline const core::ServiceKey<messaging::GroupChatManager> kGroupChatMgr{"groupChat.mgr"};
inline const core::ServiceKey<messaging::SmsLIDMapper> kMessageCenterLidMgr{"messageCenter.lid.mgr"};
inline const core::ServiceKey<messaging::SipSimpleMsgManager> kMessageCenterMgr{"messageCenter.mgr"};
inline const core::ValueKey<QVariant> kMessageCenterMgrUnreadCount{"messageCenter.mgr.unreadCount"};
inline const core::ServiceKey<messaging::SmsVisualizationHubProtocol> kMessageCenterVisualizationHub{
    "messageCenter.visualization.hub"};
inline const core::ValueKey<bool> kSipManagerSIPReachabilityCheck{"sipManager.SIPReachabilityCheck"};
inline const core::Purpose kGroupChatMsgInTransform{"groupChat.msg.inTransform"};
inline const core::Purpose kGroupChatMsgOutTransform{"groupChat.msg.outTransform"};
inline const core::Purpose kMessageCenterFromToDispName{"messageCenter.fromTo.dispName"};
inline const core::Purpose kMessageCenterFromToEncodeFrom{"messageCenter.fromTo.encode.from"};
inline const core::Purpose kMessageCenterFromToEncodeToAcc{"messageCenter.fromTo.encode.to_acc"};
inline const core::Purpose kMessageCenterFromToSipurl{"messageCenter.fromTo.sipurl"};
inline const core::Purpose kMessageCenterFromToUser{"messageCenter.fromTo.user"};
// kInTransform in InBandIds.h spells the same string and has to change along with this one.
inline const core::Purpose kMessageCenterMsgInTransform{"messageCenter.msg.inTransform"};
inline const core::Purpose kSipCoreUrlFullToshort{"sipCore.url.full.toshort"};
inline const core::Purpose kSipCoreUrlShort{"sipCore.url.short"};
// SmsOwnerToContactV2Transformer registers under this purpose but compares with kSmsToContact, so
// both strings must stay equal.
inline const core::Purpose kSmsToCtxV2{"sms.toCtxV2"};

} // namespace messaging
