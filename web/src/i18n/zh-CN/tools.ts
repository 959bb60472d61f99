// Texts of the "tools" namespace.
export default {
  title: "数据工具",
  subtitle: "耗时操作使用持久化的本地任务和可恢复的检查点。",
  import: "导入联系人",
  export: "导出数据",
  backup: "备份与恢复",
  importDetail: "CSV/TXT 字段映射、校验、重复项审核及逐行错误提示。",
  exportDetail: "支持 CSV/XLSX/JSON，可选择字段并防范电子表格公式注入。",
  backupDetail: "经过校验的本地备份，附带完整性检查，并在恢复前自动创建安全备份。",
  untrusted: "不可信输入均经过校验",
  staging: "应用专属的暂存目录",
  recovery: "可取消并带恢复检查点",
};
