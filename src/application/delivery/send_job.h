#pragma once
#include "application/core/app_state.h"
#include "domain/jobs/job_executor.h"

namespace CampaignService {

// Runs one claimed "campaign_send" job on the worker thread: starts the run,
// repairs recipients an earlier execution left "sending" (they become
// "ambiguous" and are never sent again), checks that the campaign may send,
// then sends to the pending recipients one at a time until none is left, a
// pause or cancellation is asked for, a guard pauses the campaign, or a step
// fails. Never throws: every ending is a JobOutcome.
jobs::JobOutcome execute_job(AppState& state, jobs::JobContext& job);

}  // namespace CampaignService
