// Campaign delivery in the preview: finalising and controlling the preview's campaigns.
import { campaignFake, campaignList } from './campaigns';
import { fail } from './errors';

type Rec = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

function find(id: unknown) {
  const found = campaignList.find((c) => c.id === id);
  if (!found) fail('NOT_FOUND');
  return found;
}

export const deliveryFake = {
  finalizeCampaign(input: Rec) {
    if (input.safetyAcknowledged !== true) fail('VALIDATION_ERROR', 'campaign safety acknowledgement is required');
    const saved = campaignFake.saveCampaignDraft(input);
    const later = typeof input.scheduledAt === 'number' && input.scheduledAt > Date.now();
    Object.assign(saved, { status: later ? 'scheduled' : 'running', scheduledAt: input.scheduledAt ?? Date.now() });
    return { ...saved };
  },
  controlCampaign(input: Rec) {
    const c = find(input.campaignId);
    const moves: Record<string, [string[], string]> = {
      pause: [['scheduled', 'running'], 'paused'],
      resume: [['paused'], 'running'],
      cancel: [['paused', 'scheduled', 'running'], 'cancelled'],
      restart: [['failed', 'completed', 'cancelled'], 'running'],
    };
    const move = moves[String(input.action)];
    if (!move) fail('VALIDATION_ERROR', 'unsupported campaign action');
    if (input.action === 'restart' && input.confirmed !== true) fail('VALIDATION_ERROR', 'campaign restart requires confirmation');
    if (c.status === 'draft') fail('CONFLICT', 'campaign has no persistent job');
    if (!move[0].includes(c.status)) fail('CONFLICT', 'campaign action is invalid for its current status');
    Object.assign(c, { status: move[1] });
    return { ...c };
  },
  pausedAudience(input: Rec, conflict: string) {
    const c = find(input.campaignId);
    if (c.status !== 'paused') fail('CONFLICT', conflict);
    fail('CONFLICT', 'only an unsent campaign recipient can be removed');
  },
};
