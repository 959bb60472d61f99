// Texts of the "portability" namespace.
export default {
  title: "数据迁移",
  subtitle: "导出、备份和恢复本地工作区。",
  openExport: "打开导出工具",
  openBackup: "打开备份工具",
  close: "关闭数据工具",
  "export.title": "导出数据",
  "export.help": "选择格式以及要包含的字段。",
  "backup.title": "备份与恢复",
  "backup.help": "创建经过校验的工作区备份，或从备份恢复。",
};
