// Texts of the "tools" namespace.
export default {
  title: "Data tools",
  subtitle: "Long-running operations use persistent local jobs and recoverable checkpoints.",
  import: "Import contacts",
  export: "Export data",
  backup: "Backup and restore",
  importDetail: "CSV/TXT mapping, validation, duplicate review, and row-level errors.",
  exportDetail: "CSV/XLSX/JSON with field selection and spreadsheet formula protection.",
  backupDetail: "Validated local backups with integrity checks and a safety backup before restore.",
  untrusted: "Untrusted input is validated",
  staging: "App-owned staging directory",
  recovery: "Cancel and recovery checkpoints",
};
