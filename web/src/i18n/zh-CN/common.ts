// Texts of the "common" namespace.
export default {
  all: "全部",
  save: "保存",
  saving: "正在保存…",
  cancel: "取消",
  close: "关闭",
  open: "打开",
  status: "状态",
  loading: "正在加载本地工作区…",
  retry: "重试",
  more: "更多",
  notifications: "通知",
  connected: "已连接",
  notConfigured: "未配置",
  viewAll: "查看全部",
  records: "条记录",
};
