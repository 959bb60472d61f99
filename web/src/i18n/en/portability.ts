// Texts of the "portability" namespace.
export default {
  title: "Data portability",
  subtitle: "Export, back up and restore the local workspace.",
  openExport: "Open export tools",
  openBackup: "Open backup tools",
  close: "Close data tools",
  "export.title": "Export data",
  "export.help": "Choose a format and the fields to include.",
  "backup.title": "Backup and restore",
  "backup.help": "Create a validated backup of the workspace or restore one.",
};
