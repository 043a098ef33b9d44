// The Joint script type and the joint functions of the Physics library: plain script tables in
// __qb_joints whose methods record the bodies, local anchors and settings that the next world
// synchronisation builds into engine joints.
#pragma once

class gmThread;

int physicsCreateJointNative(gmThread* thread);
int physicsGetJointNative(gmThread* thread);
int physicsDeleteJointNative(gmThread* thread);
int physicsDeleteAllJointsNative(gmThread* thread);
// PhysicsData.getJointsOnMe.
int physicsDataGetJointsOnMeNative(gmThread* thread);
