-- WhatsApp Cloud API details of a messaging account.
CREATE TABLE meta_cloud_accounts (
    account_id TEXT PRIMARY KEY REFERENCES messaging_accounts(id) ON DELETE CASCADE,
    waba_id TEXT NOT NULL
        CHECK (length(waba_id) BETWEEN 5 AND 32 AND waba_id NOT GLOB '*[^0-9]*'),
    phone_number_id TEXT NOT NULL
        CHECK (length(phone_number_id) BETWEEN 5 AND 32 AND phone_number_id NOT GLOB '*[^0-9]*'),
    graph_api_version TEXT NOT NULL CHECK (
        length(graph_api_version) BETWEEN 4 AND 7
        AND instr(graph_api_version, '.') BETWEEN 3 AND 5
        AND substr(graph_api_version, 2, instr(graph_api_version, '.') - 2) NOT GLOB '*[^0-9]*'
        AND length(substr(graph_api_version, instr(graph_api_version, '.') + 1)) BETWEEN 1 AND 2
        AND substr(graph_api_version, instr(graph_api_version, '.') + 1) NOT GLOB '*[^0-9]*'),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

CREATE INDEX idx_meta_cloud_accounts_waba_phone ON meta_cloud_accounts(waba_id, phone_number_id);
